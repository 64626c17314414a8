// SPDX-License-Identifier: GPL-3.0-or-later
// The pages in the browser's language: Simplified Chinese for a browser that
// prefers it, English otherwise, every text from the one table of texts.

import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { BIN_DIR, SHOTS, launchBrowser, newContext, startStack, stopStack, tempDir, writeFile } from './harness.mjs';

// What a person sees in each language: [where, English, Chinese].
const SHOWN = [
  ['html', (p) => p.getAttribute('html', 'lang'), 'en', 'zh-CN'],
  ['title', (p) => p.title(), 'Vireon file search', 'Vireon 文件搜索'],
  ['search button', (p) => p.textContent('#go'), 'Search', '搜索'],
  ['search box', (p) => p.getAttribute('#term', 'placeholder'), 'File or folder name', '文件或文件夹名称'],
  ['first chip', (p) => p.textContent('#types button'), 'Documents', '文档'],
  ['switch', (p) => p.textContent('label.inside'), ' Search inside files', ' 搜索文件内容'],
  ['option', (p) => p.textContent('#options label'), ' Any word (not all of them)', ' 任一词语（不必全部）'],
  ['summary', (p) => p.textContent('#summary'), 'Total results: 2, showing 1 to 2', '共 2 个结果，显示第 1 至 2 个'],
  ['size', (p) => p.getAttribute('#rows td.num[title]', 'title'), '1,536 bytes', '1,536 字节'],
  ['time', (p) => p.textContent('#rows td.time'), 'just now', '刚刚'],
];

// The sentence keeps the tray menu's item as the menu names it.
function phoneOrComputer(locale) {
  return locale === 'en-US' ? /^On the computer itself: open the sign-in link .* choose Open in Vireon's tray menu\.$/
    : /^在电脑上：打开 Vireon .*选择 Open。$/;
}

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { if (browser) await browser.close(); });

test('the language is the first of the browser\'s languages that the pages speak', async () => {
  const page = await browser.newPage();
  try {
    await page.goto('about:blank');
    await page.addScriptTag({ path: path.resolve(BIN_DIR, 'webroot', 'texts.js') });
    const cases = [
      [['zh-CN'], 'zh-CN'], [['zh'], 'zh-CN'], [['zh-SG'], 'zh-CN'], [['zh-Hans-HK'], 'zh-CN'],
      [['zh-TW'], 'en'], [['zh-HK'], 'en'], [['zh-Hant'], 'en'], [['zh-MO', 'zh-CN'], 'zh-CN'],
      [['de-DE', 'zh-CN'], 'zh-CN'], [['en-GB', 'zh-CN'], 'en'], [['fr'], 'en'], [[], 'en'],
    ];
    for (const [tags, expected] of cases) {
      assert.equal(await page.evaluate((t) => window.vireonTexts.chooseLanguage(t), tags), expected, tags.join(','));
    }
  } finally {
    await page.close();
  }
});

describe('the page in two languages', () => {
  let stack, tree;

  before(async () => {
    tree = tempDir('vireon-lang-');
    writeFile(path.join(tree, 'docs', 'report-2024.pdf'), Buffer.alloc(1536, 7));
    writeFile(path.join(tree, 'docs', 'report notes.txt'), 'notes\n');
    stack = await startStack(tree);
  });

  after(() => stopStack({ stack, tree }));

  for (const [locale, column] of [['en-US', 2], ['zh-CN', 3]]) {
    test(`a browser in ${locale} gets the page in its language`, async () => {
      const phone = locale === 'zh-CN';
      const context = await stack.signIn(await newContext(browser, phone
        ? { locale, viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true } : { locale }));
      const problems = [];
      try {
        const page = await context.newPage();
        page.on('pageerror', (e) => problems.push(e.message));
        await page.goto(stack.url + '#term=report&sort=size');
        await page.waitForFunction(() => !document.body.classList.contains('busy') &&
          document.querySelectorAll('#rows tr').length === 2);
        for (const row of SHOWN) assert.equal(await row[1](page), row[column], row[0]);
        if (phone) await page.screenshot({ path: path.join(SHOTS, 'page-zh.png') });
        assert.deepEqual(problems, []);
      } finally {
        await context.close();
      }
    });
  }

  // Before sign-in, with its words around the emphasised ones.
  test('the sign-in page speaks the browser\'s language too', async () => {
    const SIGN_IN = {
      'en-US': ['The files of this computer are private. Sign in to search them.', 'On the computer itself:',
        'That password is not right. Try again.', 'Sign in'],
      'zh-CN': ['这台电脑上的文件是私有的。请登录后搜索。', '在电脑上：', '密码不对，请重试。', '登录'],
    };
    for (const [locale, expected] of Object.entries(SIGN_IN)) {
      const context = await newContext(browser, { locale });
      try {
        const page = await context.newPage();
        await page.goto(stack.url + 'signin.html?failed=password');
        const shown = [await page.textContent('.lead'), await page.textContent('.other p strong'),
          await page.textContent('#problemtext'), await page.textContent('#go')];
        assert.deepEqual(shown, expected, locale);
        assert.match(await page.textContent('.other p'), phoneOrComputer(locale));
      } finally {
        await context.close();
      }
    }
  });
});

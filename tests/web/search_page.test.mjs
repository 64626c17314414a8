// The search page in a real browser, against a real vireon and a real quarnel
// indexing a temporary tree.

import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { BIN_DIR, SCREENS, Stack, launchBrowser, newContext, tempDir, writeFile } from './harness.mjs';

const SCRIPT_NAMES = [
  '<img src=x onerror=window.__pwned=1> report.txt',
  '<script>window.__pwned=2<\\script> report.txt',
];
const DOWNLOAD_NAME = 'Q3 report+draft é.bin';
const CLIP_NAME = 'report-clip.mp4';
const DAY_MS = 24 * 3600 * 1000;

// docs/ holds the "report" files, many/ thirty numbered files for paging.
function makeTree() {
  const tree = tempDir('vireon-tree-');
  writeFile(path.join(tree, 'docs', 'report-2024.pdf'), Buffer.alloc(1536, 7));
  writeFile(path.join(tree, 'docs', 'Report-summary.txt'), 'summary\n');
  writeFile(path.join(tree, 'docs', 'notes.txt'), 'notes\n');
  writeFile(path.join(tree, 'docs', DOWNLOAD_NAME), crypto.randomBytes(70000));
  writeFile(path.join(tree, 'media', CLIP_NAME), Buffer.alloc(1_258_291, 1));
  const threeDaysAgo = new Date(Date.now() - 3 * DAY_MS - 3600 * 1000);
  fs.utimesSync(path.join(tree, 'docs', 'report-2024.pdf'), threeDaysAgo, threeDaysAgo);
  writeFile(path.join(tree, 'reports', 'inside.txt'), 'x');
  for (const name of SCRIPT_NAMES) writeFile(path.join(tree, 'odd', name), 'odd\n');
  for (let i = 1; i <= 30; i++) writeFile(path.join(tree, 'many', `item-${String(i).padStart(2, '0')}.txt`), 'i');
  return tree;
}

// The rows of the result table as a person reads them; the titles hold what
// shows on hovering (the full folder, the exact time and size).
function readRows(page) {
  return page.$$eval('#rows tr', (trs) => trs.map((tr) => {
    const name = tr.querySelector('td.name .primary') || tr.querySelector('td.name span:not(.badge)');
    const download = tr.querySelector('td.name a[href^="/download"]:not(.action)');
    const dir = tr.querySelector('td.dir a');
    const time = tr.querySelector('td.time time');
    return {
      name: name.textContent,
      marked: [...name.querySelectorAll('mark')].map((m) => m.textContent),
      icon: tr.querySelector('td.name svg.icon')?.getAttribute('class') || '',
      dir: dir.textContent,
      dirTitle: dir.title,
      size: tr.querySelector('td.num').textContent,
      sizeTitle: tr.querySelector('td.num').title,
      time: tr.querySelector('td.time').textContent,
      timeTitle: time ? time.title : '',
      folder: tr.classList.contains('folder') && tr.querySelector('.badge')?.textContent === 'Folder',
      href: download ? download.getAttribute('href') : null,
    };
  }));
}

async function names(page) {
  return (await readRows(page)).map((r) => r.name).sort();
}

// Waits until no search runs and the page shows an outcome.
async function settled(page) {
  await page.waitForFunction(() => !document.body.classList.contains('busy') &&
    (document.getElementById('summary').textContent !== '' || !document.getElementById('problem').hidden));
}

async function searchFor(page, term) {
  await page.fill('#term', term);
  await page.press('#term', 'Enter');
  await settled(page);
}

// A fresh load of the page with a query in its URL, and its outcome.
async function open(page, url) {
  await page.goto('about:blank');
  await page.goto(url);
  await settled(page);
}

async function summaryText(page) {
  return page.textContent('#summary');
}

const REPORT_NAMES = ['Report-summary.txt', DOWNLOAD_NAME, 'report-2024.pdf', 'reports', CLIP_NAME,
  ...SCRIPT_NAMES].sort();

// One browser for all tests: starting Chromium takes seconds on a busy machine.
let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { if (browser) await browser.close(); });

describe('search page', () => {
  let stack, context, page, tree;
  const requests = [];
  const record = (r) => requests.push(r.url());

  before(async () => {
    tree = makeTree();
    stack = new Stack({ tree });
    await stack.startQuarnel();
    await stack.startServer();
    context = await stack.signIn(await newContext(browser));
    context.on('request', record);
    page = await context.newPage();
  });

  after(async () => {
    if (context) await context.close();
    if (stack) await stack.stop();
    if (tree) fs.rmSync(tree, { recursive: true, force: true });
  });

  test('typing shows the matching files with folder, size and time, one search per pause', async () => {
    // The page's clock stands still until the test moves it, so the pause
    // after typing is under the test's control.
    const own = await stack.signIn(await newContext(browser));
    own.on('request', record);
    const typing = await own.newPage();
    try {
      await typing.clock.install();
      const searches = [];
      typing.on('request', (r) => {
        if (r.url().includes('/find?')) searches.push(r.url());
      });
      await typing.goto(stack.url);
      await typing.clock.pauseAt(Date.now() + 60000);
      await typing.type('#term', 'report');
      await typing.clock.runFor(100);
      assert.deepEqual(searches, [], 'no search while the person is still typing');
      await typing.clock.runFor(1000);
      await typing.waitForFunction(() => document.querySelectorAll('#rows tr').length > 0 &&
        !document.body.classList.contains('busy'), null, { polling: 50 });
      // One request per search: it brings the download links along.
      assert.equal(searches.length, 1, searches.join('\n'));
      assert.match(searches[0], /[?&]term=report&/);
      assert.match(searches[0], /[?&]format=json&links=on$/);

      assert.deepEqual(await names(typing), REPORT_NAMES);
      const rows = await readRows(typing);
      const pdf = rows.find((r) => r.name === 'report-2024.pdf');
      // Paths start at the shared folder's name, never at the computer's root.
      assert.equal(pdf.dirTitle, `Search in ${path.basename(tree)} › docs`);
      assert.equal(pdf.size, '1.5 KB');
      assert.match(pdf.timeTitle, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
      assert.equal(pdf.folder, false);
      assert.match(pdf.href, /^\/download\?file=/);
      const folder = rows.find((r) => r.name === 'reports');
      assert.equal(folder.folder, true, 'a folder is marked as one');
      assert.equal(folder.href, null, 'a folder offers no download');
      assert.equal(folder.size, '');
      assert.equal(await summaryText(typing),
        `Total results: ${REPORT_NAMES.length}, showing 1 to ${REPORT_NAMES.length}`);
    } finally {
      await own.close();
    }
  });

  test('options change the results', async () => {
    await page.goto(stack.url);
    await searchFor(page, 'report');
    await page.click('#options summary');
    const cases = [
      ['Match case (A is not a)', REPORT_NAMES.filter((n) => n !== 'Report-summary.txt')],
      ['Match case (A is not a)', REPORT_NAMES],  // unticked again
      ['Whole words only', REPORT_NAMES.filter((n) => n !== 'reports')],
      ['Whole words only', REPORT_NAMES],
      ['Folders only', ['reports']],
      ['Files only', REPORT_NAMES.filter((n) => n !== 'reports')],
      ['Files and folders', REPORT_NAMES],
    ];
    for (const [label, expected] of cases) {
      await page.getByLabel(label).click();
      await page.waitForFunction((n) => document.querySelectorAll('#rows tr').length === n &&
        !document.body.classList.contains('busy'), expected.length);
      assert.deepEqual(await names(page), [...expected].sort(), label);
    }

    await page.fill('#filter', '*.pdf');
    await page.waitForFunction(() => document.querySelectorAll('#rows tr').length === 1 &&
      !document.body.classList.contains('busy'));
    assert.deepEqual(await names(page), ['report-2024.pdf']);
    await page.fill('#filter', '');

    await page.getByLabel('Any word (not all of them)').check();
    await searchFor(page, 'notes report');
    assert.deepEqual(await names(page), [...REPORT_NAMES, 'notes.txt'].sort());
    await page.getByLabel('Any word (not all of them)').uncheck();
    await settled(page);
    assert.equal(await summaryText(page), 'Nothing found.');
  });

  test('paging with previous, next and page numbers', async () => {
    await page.goto(stack.url);
    await page.click('#options summary');
    await page.selectOption('#count', '10');
    await searchFor(page, 'item');
    assert.equal(await summaryText(page), 'Total results: 30, showing 1 to 10');
    assert.deepEqual(await page.$$eval('#pager li', (li) => li.map((x) => x.textContent)),
      ['‹ Previous', '1', '2', '3', 'Next ›']);
    assert.equal(await page.getAttribute('#pager [aria-current=page]', 'aria-current'), 'page');

    await page.click('#pager a[rel=next]');
    await page.waitForFunction(() => document.getElementById('summary').textContent.endsWith('11 to 20'));
    assert.deepEqual((await names(page))[0], 'item-11.txt');

    await page.click('#pager a[aria-label="Page 3"]');
    await page.waitForFunction(() => document.getElementById('summary').textContent.endsWith('21 to 30'));
    assert.deepEqual(await names(page), Array.from({ length: 10 }, (_, i) => `item-${21 + i}.txt`));
    assert.equal(await page.$('#pager a[rel=next]'), null, 'no next page after the last');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'results', 'focus moves to the new page');

    await page.click('#pager a[rel=prev]');
    await page.waitForFunction(() => document.getElementById('summary').textContent.endsWith('11 to 20'));
  });

  test('the query lives in the URL: bookmarks, reload, Back and Forward', async () => {
    await open(page, stack.url + '#term=report&filter=*.pdf&casesensitive=on');
    assert.deepEqual(await names(page), ['report-2024.pdf']);
    assert.equal(await page.inputValue('#term'), 'report');
    assert.equal(await page.inputValue('#filter'), '*.pdf');
    assert.equal(await page.isChecked('input[name=casesensitive]'), true);

    // Emptied without an input event: a search of its own after the typing
    // pause would add a history entry when a busy machine is slow to press Enter.
    await page.$eval('#filter', (input) => { input.value = ''; });
    await searchFor(page, 'item');
    assert.match(page.url(), /#term=item&casesensitive=on$/);
    assert.equal(await summaryText(page), 'Total results: 30, showing 1 to 25');
    await page.click('#pager a[rel=next]');
    await page.waitForFunction(() => document.getElementById('summary').textContent.endsWith('26 to 30'));
    assert.match(page.url(), /&from=25$/);

    await page.reload();
    await settled(page);
    assert.equal(await summaryText(page), 'Total results: 30, showing 26 to 30');

    await page.goBack();
    await page.waitForFunction(() => document.getElementById('summary').textContent.endsWith('1 to 25'));
    await page.goBack();
    await page.waitForFunction(() => document.querySelectorAll('#rows tr').length === 1);
    assert.deepEqual(await names(page), ['report-2024.pdf']);
    assert.equal(await page.inputValue('#term'), 'report');
    assert.equal(await page.inputValue('#filter'), '*.pdf');
    await page.goForward();
    await page.waitForFunction(() => document.getElementById('summary').textContent.endsWith('1 to 25'));
    assert.equal(await page.inputValue('#term'), 'item');
  });

  test('a download through the page delivers the file, and only while downloads are on', async () => {
    await open(page, stack.url + '#term=draft');
    const link = page.getByRole('link', { name: DOWNLOAD_NAME });
    const [download] = await Promise.all([page.waitForEvent('download'), link.click()]);
    const saved = await download.path();
    assert.ok(fs.readFileSync(saved).equals(fs.readFileSync(path.join(tree, 'docs', DOWNLOAD_NAME))));

    stack.setDownloads(false);
    try {
      await searchFor(page, 'draft');
      const rows = await readRows(page);
      assert.deepEqual(rows.map((r) => [r.name, r.href]), [[DOWNLOAD_NAME, null]]);
      assert.equal(await page.textContent('#note'), 'Downloads are switched off on this server.');
    } finally {
      stack.setDownloads(true);
    }
  });

  test('names that look like markup show as text and never run', async () => {
    await open(page, stack.url + '#term=report');
    const shown = await names(page);
    for (const name of SCRIPT_NAMES) assert.ok(shown.includes(name), name);
    assert.equal(await page.$$eval('#results img, #results script', (x) => x.length), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    // Their download links lead to the very files.
    const rows = await readRows(page);
    for (const name of SCRIPT_NAMES) {
      const row = rows.find((r) => r.name === name);
      // Their names open them; the download is the action beside the name.
      const [download] = await Promise.all([page.waitForEvent('download'),
        page.getByRole('link', { name: 'Download ' + name, exact: true }).click()]);
      assert.equal(fs.readFileSync(await download.path(), 'utf8'), 'odd\n', row.href);
    }
  });

  test('works with the keyboard alone and on a narrow phone screen', async () => {
    const own = await stack.signIn(await newContext(browser, SCREENS[1][1]));
    own.on('request', record);
    const phone = await own.newPage();
    try {
      await phone.goto(stack.url);
      assert.equal(await phone.evaluate(() => document.activeElement.id), 'term');
      await phone.keyboard.type('draft');
      await phone.keyboard.press('Enter');
      await settled(phone);
      let focused = '';
      for (let i = 0; i < 30 && focused !== DOWNLOAD_NAME; i++) {
        await phone.keyboard.press('Tab');
        focused = await phone.evaluate(() => document.activeElement.textContent);
      }
      assert.equal(focused, DOWNLOAD_NAME, 'the download link is reachable with Tab');
      const [download] = await Promise.all([phone.waitForEvent('download'), phone.keyboard.press('Enter')]);
      assert.equal(fs.statSync(await download.path()).size, 70000);

      await phone.fill('#term', 'item');
      await phone.press('#term', 'Enter');
      await settled(phone);
      const overflow = await phone.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      assert.ok(overflow <= 0, `the page is ${overflow}px wider than the screen`);
      assert.equal(await phone.isVisible('thead'), false, 'rows are shown as cards');
    } finally {
      await own.close();
    }
  });

  for (const [screen, options] of SCREENS) {
    test(`results read well and lead into folders (${screen})`, async () => {
      const own = await stack.signIn(await newContext(browser, options));
      own.on('request', record);
      const view = await own.newPage();
      const finds = [];
      view.on('request', (r) => { if (r.url().includes('/find?')) finds.push(new URL(r.url()).searchParams); });
      try {
        await open(view, stack.url + '#term=report');
        const rows = await readRows(view);
        const row = (name) => rows.find((r) => r.name === name);
        // Paths from the shared folder's name; the folder everything was found under is a link.
        const shared = path.basename(tree);
        assert.equal(await view.textContent('#scope'), `Found under ${shared}`);
        assert.equal(row('report-2024.pdf').dir, `${shared} › docs`);
        assert.equal(row(CLIP_NAME).dir, `${shared} › media`);
        // Matched words marked, in any letter case, as text.
        assert.deepEqual(row('Report-summary.txt').marked, ['Report']);
        assert.deepEqual(row(SCRIPT_NAMES[0]).marked, ['report']);
        assert.equal(await view.$$eval('#rows mark *', (x) => x.length), 0);
        // A drawing of the type.
        assert.match(row('report-2024.pdf').icon, /\bk-pdf\b/);
        assert.match(row(CLIP_NAME).icon, /\bk-video\b/);
        assert.match(row('reports').icon, /\bk-folder\b/);
        // Sizes and times as a person says them, the exact ones on hovering.
        assert.deepEqual([row('Report-summary.txt').size, row(DOWNLOAD_NAME).size, row(CLIP_NAME).size],
          ['8 bytes', '68 KB', '1.2 MB']);
        assert.equal(row(CLIP_NAME).sizeTitle, '1,258,291 bytes');
        assert.equal(row('report-2024.pdf').time, '3 days ago');
        // Made when the suite began: under a minute or a few minutes ago on a busy machine.
        assert.match(row('Report-summary.txt').time, /^(just now|\d+ (seconds|minutes?) ago)$/);
        assert.match(row('report-2024.pdf').timeTitle, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);

        // "docs" searches for the same words in that folder alone.
        await view.getByRole('link', { name: `${shared} › docs`, exact: true }).first().click();
        await view.waitForFunction(() => /^In /.test(document.getElementById('scope').textContent));
        await settled(view);
        assert.deepEqual(await names(view), ['Report-summary.txt', DOWNLOAD_NAME, 'report-2024.pdf'].sort());
        assert.equal(finds.at(-1).get('in'), path.join(tree, 'docs') + '/');
        assert.equal(finds.at(-1).get('term'), 'report');
        await view.getByRole('link', { name: 'Search everywhere' }).click();
        await view.waitForFunction((n) => document.querySelectorAll('#rows tr').length === n &&
          !document.body.classList.contains('busy'), REPORT_NAMES.length);

        // A folder opens as a folder.
        await view.getByRole('link', { name: 'reports', exact: true }).click();
        await view.waitForFunction(() => document.querySelectorAll('table.listing tbody tr').length === 1 &&
          !document.body.classList.contains('busy'));
        assert.equal(await view.textContent('table.listing td.name .primary'), 'inside.txt');
        assert.equal(await view.inputValue('#term'), '');
        assert.match(view.url(), /#dir=/);
        await view.goBack();
        await settled(view);

        // The order goes to the search application; the page claims none.
        await view.selectOption('#sort', 'size');
        await view.waitForFunction(() => /[#&]sort=size/.test(location.hash));
        await settled(view);
        assert.equal(finds.at(-1).get('sort'), 'size');
        assert.doesNotMatch(await view.textContent('#results'), /sorted/i);
        await view.reload();
        await settled(view);
        assert.equal(await view.inputValue('#sort'), 'size', 'the order is part of the URL');
      } finally {
        await own.close();
      }
    });

    test(`type chips, a bar that stays and a pager on one line (${screen})`, async () => {
      const own = await stack.signIn(await newContext(browser, options));
      own.on('request', record);
      const view = await own.newPage();
      const tap = (locator) => (options.hasTouch ? locator.tap() : locator.click());
      try {
        await open(view, stack.url + '#term=report');
        const chip = (name) => view.getByRole('button', { name, exact: true });
        const chipsOverflow = await view.$eval('#types', (row) => row.scrollWidth - row.clientWidth);
        assert.ok(chipsOverflow <= 0, `the type chips are ${chipsOverflow}px too wide`);
        await tap(chip('Folders'));
        await view.waitForFunction(() => document.querySelectorAll('#rows tr').length === 1 &&
          !document.body.classList.contains('busy'));
        assert.deepEqual(await names(view), ['reports']);
        assert.equal(await chip('Folders').getAttribute('aria-pressed'), 'true');

        await tap(chip('Documents'));
        await view.waitForFunction(() => !document.querySelector('#rows tr.folder') &&
          !document.body.classList.contains('busy'));
        assert.deepEqual(await names(view),
          ['Report-summary.txt', 'report-2024.pdf', ...SCRIPT_NAMES].sort());
        assert.match(await view.inputValue('#filter'), /^\*\.pdf;/, 'the chip sets the name filter');
        assert.deepEqual(await view.$$eval('#types [aria-pressed=true]', (b) => b.map((x) => x.textContent)),
          ['Documents']);
        await tap(chip('Video'));
        await view.waitForFunction(() => document.querySelectorAll('#rows tr').length === 1 &&
          !document.body.classList.contains('busy'));
        assert.deepEqual(await names(view), [CLIP_NAME]);
        await tap(chip('Video'));  // again: every kind
        await view.waitForFunction((n) => document.querySelectorAll('#rows tr').length === n &&
          !document.body.classList.contains('busy'), REPORT_NAMES.length);
        assert.equal(await view.inputValue('#filter'), '');

        // Thirty pages, in the middle of them.
        await open(view, stack.url + '#term=item&count=1&from=15');
        const pager = await view.$eval('#pager ul', (ul) => ({
          tops: [...new Set([...ul.children].map((li) => li.getBoundingClientRect().top))].length,
          overflow: ul.scrollWidth - ul.clientWidth,
          texts: [...ul.children].map((li) => li.textContent),
        }));
        assert.equal(pager.tops, 1, 'the pager is one line: ' + pager.texts.join(' '));
        assert.ok(pager.overflow <= 0, `the pager is ${pager.overflow}px too wide`);
        const pageWidth = await view.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
        assert.ok(pageWidth <= 0, `the page is ${pageWidth}px wider than the screen`);

        // The search bar stays in view at the end of a long page.
        await open(view, stack.url + '#term=item');
        await view.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
        await view.waitForFunction(() => window.scrollY > 0);
        const box = await view.locator('#term').boundingBox();
        assert.ok(box.y >= 0 && box.y + box.height <= 120, `the search box is at ${box.y}`);
      } finally {
        await own.close();
      }
    });

    test(`keys: "/" to search, arrows through the results, Enter opens (${screen})`, async () => {
      const own = await stack.signIn(await newContext(browser, options));
      own.on('request', record);
      const view = await own.newPage();
      const focused = () => view.evaluate(() => document.activeElement.closest('tr')?.querySelector('.primary')
        ?.textContent ?? document.activeElement.id);
      try {
        await open(view, stack.url + '#term=item&count=10');
        await view.evaluate(() => document.activeElement.blur());
        await view.keyboard.press('/');
        assert.equal(await focused(), 'term');
        await view.keyboard.press('End');
        await view.keyboard.type('/');  // typed, not taken as the key
        assert.equal(await view.inputValue('#term'), 'item/');
        await view.fill('#term', 'item');
        await view.keyboard.press('Enter');
        await settled(view);

        await view.keyboard.press('ArrowDown');
        assert.equal(await focused(), 'item-01.txt');
        await view.keyboard.press('ArrowDown');
        await view.keyboard.press('ArrowDown');
        assert.equal(await focused(), 'item-03.txt');
        await view.keyboard.press('ArrowUp');
        assert.equal(await focused(), 'item-02.txt');
        const [tab] = await Promise.all([view.waitForEvent('popup'), view.keyboard.press('Enter')]);
        await tab.waitForLoadState();
        // The page's own link: signed by the server, with inline=1 added.
        assert.match(tab.url(), /item-02\.txt&exp=\d+&sig=[0-9a-f]+&inline=1$/);
        await tab.close();
        await view.keyboard.press('ArrowUp');
        await view.keyboard.press('ArrowUp');
        assert.equal(await focused(), 'term', 'Up from the first result goes back to the search box');
      } finally {
        await own.close();
      }
    });
  }

  test('the page loads nothing from anywhere but the server', () => {
    const foreign = requests.filter((u) => !u.startsWith(stack.url) && !u.startsWith('data:'));
    assert.deepEqual(foreign, []);
  });
});

describe('search application not running', () => {
  let tree;
  before(() => { tree = makeTree(); });
  after(() => fs.rmSync(tree, { recursive: true, force: true }));

  test('the page says the application is starting and shows the results once it runs', async () => {
    // quarnel lies beside vireon in bin/: the first search starts it.
    const stack = new Stack({ tree });
    const own = await newContext(browser);
    try {
      await stack.startServer();
      await stack.signIn(own);
      const page = await own.newPage();
      await page.goto(stack.url + '#term=report');
      await page.waitForFunction(() => /Quarnel is starting/.test(document.getElementById('status').textContent));
      assert.equal(await page.getAttribute('#results', 'aria-busy'), 'true');
      // The first answers may come while quarnel is still indexing.
      for (let i = 0; ; i++) {
        await settled(page);
        if ((await names(page)).includes('report-2024.pdf') || i === 5) break;
        await page.press('#term', 'Enter');
      }
      assert.deepEqual(await names(page), REPORT_NAMES);
      assert.equal(await page.isHidden('#problem'), true);
    } finally {
      await own.close();
      await stack.stop();
    }
  });

  test('the page says at once when the application is not installed, and what to do', async () => {
    // A server folder without quarnel beside it, and nothing in the registry.
    const bin = tempDir('vireon-bin-');
    fs.copyFileSync(path.join(BIN_DIR, 'vireon'), path.join(bin, 'vireon'));
    fs.chmodSync(path.join(bin, 'vireon'), 0o755);
    fs.cpSync(path.join(BIN_DIR, 'webroot'), path.join(bin, 'webroot'), { recursive: true });
    const stack = new Stack({ tree, binDir: bin });
    const own = await newContext(browser);
    try {
      await stack.startServer();
      await stack.signIn(own);
      const page = await own.newPage();
      const statuses = [];
      await page.exposeFunction('noteStatus', (t) => statuses.push(t));
      await page.addInitScript(() => {
        document.addEventListener('DOMContentLoaded', () => new MutationObserver(() =>
          window.noteStatus(document.getElementById('status').textContent))
          .observe(document.getElementById('status'), { childList: true, characterData: true, subtree: true }));
      });
      const finds = [];
      page.on('request', (r) => { if (r.url().includes('/find?')) finds.push(r.url()); });
      await page.goto(stack.url + '#term=report');
      await page.waitForFunction(() => !document.getElementById('problem').hidden, null, { timeout: 60000 });
      assert.equal(finds.length, 1, 'no second try at a start that cannot happen');
      const message = await page.textContent('#problemtext');
      assert.match(message, /Quarnel, the search application, is not installed on this computer\. Install Quarnel/);
      assert.ok(message.includes(bin + '/'), 'names the server folder: ' + message);
      assert.ok(message.includes(stack.configFile), 'names the configuration file: ' + message);
      assert.deepEqual(statuses.filter((t) => /starting/.test(t)), [], 'never says "starting"');
      assert.equal(await page.isVisible('#retry'), true);
      assert.equal(await page.textContent('#rows'), '');
    } finally {
      await own.close();
      await stack.stop();
      fs.rmSync(bin, { recursive: true, force: true });
    }
  });
});

// The sign-in page as the server serves it before sign-in: the reason of a
// failed try, the form it posts, and its fit on a phone.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { SCREENS, Stack, launchBrowser, newContext, tempDir } from './harness.mjs';

// ?failed= as the server's redirects set it, and what the page must say.
const FAILURES = [
  ['password', /password is not right/],
  ['wait', /Too many tries.*wait a moment/i],
  ['wait&seconds=30', /Too many tries\. Wait 30 seconds/],
  ['code', /used already or has expired.*new one on the computer/],
  ['nopassword', /No password is set.*link the server printed.*Open on your phone/],
];

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { if (browser) await browser.close(); });

describe('sign-in page', () => {
  let stack, tree;

  before(async () => {
    tree = tempDir('vireon-tree-');
    stack = new Stack({ tree });
    await stack.startServer();
  });

  after(async () => {
    if (stack) await stack.stop();
    if (tree) fs.rmSync(tree, { recursive: true, force: true });
  });

  test('says why the last try failed, and nothing for no or an unknown reason', async () => {
    const context = await newContext(browser);
    const page = await context.newPage();
    try {
      for (const [reason, message] of FAILURES) {
        await page.goto(`${stack.url}signin.html?failed=${reason}`);
        assert.equal(await page.isVisible('#problem'), true, reason);
        assert.match(await page.textContent('#problem'), message, reason);
      }
      for (const query of ['', '?failed=', '?failed=toString', '?failed=%3Cb%3Ex']) {
        await page.goto(`${stack.url}signin.html${query}`);
        assert.equal(await page.isHidden('#problem'), true, query);
      }
      // The field is ready to type into on a computer.
      assert.equal(await page.evaluate(() => document.activeElement.id), 'password');
    } finally {
      await context.close();
    }
  });

  test('posts the password as a form to /signin', async () => {
    const context = await newContext(browser);
    const page = await context.newPage();
    const posted = [];
    await page.route('**/signin', (route) => {
      const request = route.request();
      posted.push([request.method(), request.headers()['content-type'], request.postData()]);
      return route.fulfill({ status: 303, headers: { Location: '/signin.html?failed=password' } });
    });
    try {
      await page.goto(stack.url + 'signin.html');
      assert.equal(await page.getAttribute('#password', 'autocomplete'), 'current-password');
      await page.fill('#password', 'pass word&=é');
      await Promise.all([page.waitForURL(/failed=password/), page.press('#password', 'Enter')]);
      assert.deepEqual(posted, [['POST', 'application/x-www-form-urlencoded',
        'password=' + new URLSearchParams({ p: 'pass word&=é' }).toString().slice(2)]]);
      assert.match(await page.textContent('#problem'), /password is not right/);
    } finally {
      await context.close();
    }
  });

  test('fits a phone: no sideways scrolling, large targets, no keyboard over the message', async () => {
    const context = await newContext(browser, SCREENS[1][1]);
    const page = await context.newPage();
    try {
      await page.goto(stack.url + 'signin.html?failed=code');
      assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth), true);
      for (const target of ['#password', '#go']) {
        const box = await page.locator(target).boundingBox();
        assert.ok(box.height >= 44 && box.width >= 200, `${target}: ${JSON.stringify(box)}`);
      }
      assert.notEqual(await page.evaluate(() => document.activeElement.id), 'password');
    } finally {
      await context.close();
    }
  });
});

// Who gets in, in a real browser against a real server in its default
// access mode: a browser without the device cookie lands on the sign-in
// page; the link the server prints lets this computer's browser in once; the
// phone panel's one-time code lets a second device in; Settings lists both
// and removing one signs it out.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { SCREENS, Stack, launchBrowser, newContext, tempDir } from './harness.mjs';

const pathOf = (page) => new URL(page.url()).pathname;

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { if (browser) await browser.close(); });

describe('signing in and devices', () => {
  // pcUrl: the server under the name of the printed link, whose cookie the PC's browser holds.
  let stack, tree, pc, phone, phoneUrl, pcUrl;

  before(async () => {
    tree = tempDir('vireon-tree-');
    // Every IPv4 address may connect: the machine's network address need not be a private one.
    stack = new Stack({ tree, serverSettings: 'allow=0.0.0.0/0' });
    await stack.startServer();
    pc = await newContext(browser);
    phone = await newContext(browser, SCREENS[1][1]);
  });

  after(async () => {
    for (const context of [pc, phone]) if (context) await context.close();
    if (stack) await stack.stop();
    if (tree) fs.rmSync(tree, { recursive: true, force: true });
  });

  async function openSettings(page) {
    await page.click('#settings button');
    await page.waitForSelector('#settingsview[open] .settings-part');
  }

  function deviceRows(page) {
    return page.$$eval('#devices li', (items) => items.map((item) => ({
      name: item.querySelector('.device-name').textContent,
      current: item.classList.contains('current') && /this device/.test(item.textContent),
      address: item.querySelector('.device-facts').textContent,
    })));
  }

  test('without the device cookie a browser gets the sign-in page, whose form the server answers', async () => {
    const page = await phone.newPage();
    await page.goto(stack.url + '#term=report');
    assert.equal(pathOf(page), '/signin.html');
    assert.equal(await page.isVisible('form[action="/signin"] #password'), true);
    // No password is set on this server: the page says how else to get in.
    await page.fill('#password', 'a guess');
    await Promise.all([page.waitForURL(/failed=nopassword/), page.press('#password', 'Enter')]);
    assert.match(await page.textContent('#problem'), /No password is set/);
    await page.close();
  });

  test('the link the server prints lets this computer\'s browser in, once', async () => {
    const link = await stack.consoleSignInUrl();
    pcUrl = new URL('/', link).href;
    const page = await pc.newPage();
    await page.goto(link);
    assert.equal(pathOf(page), '/');
    await page.waitForSelector('#settings:not([hidden])');
    await page.waitForSelector('#phone:not([hidden])');
    const again = await phone.newPage();
    await again.goto(link);
    assert.equal(new URL(again.url()).search, '?failed=code');
    assert.match(await again.textContent('#problem'), /used already or has expired/);
    await again.close();
    await page.close();
  });

  test('the phone panel\'s code lets a second device in, once; New code makes another', async (t) => {
    const page = await pc.newPage();
    await page.goto(pcUrl);
    await page.click('#phone summary');
    await page.waitForSelector('#phone .phone-code');
    if (await page.locator('#phone-url').count() === 0) {
      t.skip('this machine has no network address');
      return;
    }
    assert.match(await page.textContent('#phone'), /once, within 10 minutes/);
    phoneUrl = await page.textContent('#phone-url');
    assert.match(phoneUrl, /^http:\/\/[\d.]+:\d+\/welcome\?code=[\w.-]+$/);
    await page.click('#phone button.phone-new');
    await page.waitForFunction((old) => {
      const shown = document.getElementById('phone-url');
      return shown && shown.textContent !== old;
    }, phoneUrl);

    const second = await phone.newPage();
    await second.goto(phoneUrl);
    assert.equal(pathOf(second), '/');
    await second.waitForSelector('#term');
    // Not the PC itself: neither the phone panel nor the settings.
    await second.waitForLoadState('networkidle');
    assert.equal(await second.isHidden('#phone'), true);
    assert.equal(await second.isHidden('#settings'), true);
    const third = await browser.newPage();
    await third.goto(phoneUrl);
    assert.equal(new URL(third.url()).search, '?failed=code');
    await third.close();
    await second.close();
    await page.close();
  });

  test('Settings lists both devices; removing the second signs it out', async (t) => {
    if (!phoneUrl) {
      t.skip('no second device');
      return;
    }
    const page = await pc.newPage();
    await page.goto(pcUrl);
    await openSettings(page);
    const rows = await deviceRows(page);
    assert.equal(rows.length, 2, JSON.stringify(rows));
    const here = rows.filter((row) => row.current);
    assert.equal(here.length, 1, JSON.stringify(rows));
    assert.match(here[0].address, /127\.0\.0\.1|::1|localhost/);
    assert.match(await page.textContent('#settings-password'), /No password is set.*vireon -setpassword/);
    assert.match(await page.textContent('#settings-access'), /^Paired/);

    const meUrl = new URL('/api/me', phoneUrl).href;
    assert.equal((await phone.request.get(meUrl, { maxRedirects: 0 })).status(), 200, 'let in before');
    await page.click('#devices li:not(.current) .device-remove');
    await page.waitForFunction(() => document.querySelectorAll('#devices li').length === 1);
    assert.equal((await deviceRows(page))[0].current, true);

    // Its cookie no longer counts; its browser lands on the sign-in page (sent
    // by the server, or by the page should the browser show it from its cache).
    assert.equal((await phone.request.get(meUrl, { maxRedirects: 0 })).status(), 401);
    const second = await phone.newPage();
    await second.goto(new URL('/', phoneUrl).href);
    await second.waitForURL(/\/signin\.html$/);
    await second.close();
    await page.close();
  });

  test('removing this device asks first, then this browser must sign in again', async () => {
    const page = await pc.newPage();
    await page.goto(pcUrl);
    await openSettings(page);
    const answers = [false, true];
    page.on('dialog', (dialog) => (answers.shift() ? dialog.accept() : dialog.dismiss()));
    await page.click('#devices li.current .device-remove');
    assert.equal(answers.length, 1, 'asked once');
    await page.waitForFunction(() => !document.querySelector('#devices li.current .device-remove').disabled);
    assert.equal(pathOf(page), '/');
    await Promise.all([page.waitForURL(/\/signin\.html$/), page.click('#devices li.current .device-remove')]);
    await page.goto(pcUrl);
    await page.waitForURL(/\/signin\.html$/);
    await page.close();
  });
});

// The Settings dialog's own behaviour, with "/api/me" and "/api/devices"
// answered by the test: what it shows of each device (times in the
// browser's language and zone), and the request a removal sends. Removal
// against the real server is in access.test.mjs.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { Stack, launchBrowser, newContext, tempDir } from './harness.mjs';

const ME = JSON.stringify({ device: 'Chrome on Linux', owner: true, access: 'paired', password: true });
const SETTINGS = {
  devices: [
    { id: 'pc+1', name: 'Chrome on Linux', added: 1765886400, lastseen: 1765890000, address: '127.0.0.1', current: true },
    { id: 'phone/2', name: '<b>Safari</b> on iPhone', added: 1765887300, lastseen: 0, address: '192.168.1.33', current: false },
  ],
  folders: ['/home/alex/Documents', '/home/alex/Pictures'],
  password: true,
  access: 'open',
};

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { if (browser) await browser.close(); });

describe('settings', () => {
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

  // A German browser gets the page in English, and dates as English writes them.
  test('shows each device with its times in the page\'s language, and removes by a form post', async () => {
    const context = await stack.signIn(await newContext(browser, { locale: 'de-DE', timezoneId: 'Europe/Berlin' }));
    const page = await context.newPage();
    const removals = [];
    await page.route('**/api/me', (route) => route.fulfill({ contentType: 'application/json', body: ME }));
    await page.route('**/api/devices', (route) => route.fulfill({ contentType: 'application/json', body: JSON.stringify(SETTINGS) }));
    await page.route('**/api/devices/remove', (route) => {
      const request = route.request();
      removals.push([request.method(), request.headers()['content-type'], request.postData()]);
      return route.fulfill({ contentType: 'application/json', body: '{"removed":true}' });
    });
    try {
      await page.goto(stack.url);
      await page.click('#settings button');
      await page.waitForSelector('#devices');
      const items = await page.$$eval('#devices li', (lis) => lis.map((li) => li.innerText.replace(/\s+/g, ' ').trim()));
      assert.deepEqual(items, [
        'Chrome on Linux this device Let in: Dec 16, 2025, 1:00 PM Last seen: Dec 16, 2025, 2:00 PM ' +
          'Address: 127.0.0.1 Remove',
        '<b>Safari</b> on iPhone Let in: Dec 16, 2025, 1:15 PM Last seen: never Address: 192.168.1.33 Remove',
      ].map((text) => text.replace('this device', 'THIS DEVICE')));
      assert.deepEqual(await page.$$eval('#folders li', (lis) => lis.map((li) => li.textContent)), SETTINGS.folders);
      assert.match(await page.textContent('#settings-password'), /^A password is set\. vireon -setpassword changes it\.$/);
      assert.match(await page.textContent('#settings-access'), /^Open\. Every device/);

      page.on('dialog', (dialog) => { throw new Error('asked about another device: ' + dialog.message()); });
      await page.click('#devices li:not(.current) .device-remove');
      await page.waitForFunction(() => /Removed/.test(document.querySelector('.settings-status').textContent));
      assert.deepEqual(removals, [['POST', 'application/x-www-form-urlencoded', 'id=phone%2F2']]);
      // Escape closes the dialog and gives the focus back to its button.
      await page.keyboard.press('Escape');
      assert.equal(await page.isVisible('#settingsview'), false);
      assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Settings');
    } finally {
      await context.close();
    }
  });
});

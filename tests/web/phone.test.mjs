// "Open on your phone" on the search page: shown only where the server tells
// the page its network URLs (a browser on the PC itself), with a QR code that
// a reader (zbarimg) decodes back to the chosen URL.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { BIN_DIR, Stack, launchBrowser, newContext, tempDir } from './harness.mjs';

// Screenshots to look at, beside the build's other test output.
const SHOTS = path.resolve(BIN_DIR, '..', 'tests', 'web');
const ENCODER = 'vendor/qrcode-generator/qrcode.js';

// The text of the QR code in a PNG, as a phone's camera would read it.
function decodeQr(png) {
  // Its complaints (no D-Bus here) stay out of the test's output.
  return execFileSync('zbarimg', ['--quiet', '--raw', png],
    { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] }).trim();
}

async function qrText(page, name) {
  fs.mkdirSync(SHOTS, { recursive: true });
  const png = path.join(SHOTS, name);
  await page.locator('#phone .phone-qr').screenshot({ path: png });
  return decodeQr(png);
}

// The page with "/phone" answered as the test says (a status and a body).
async function openWithAnswer(page, url, status, body) {
  await page.route('**/phone', (route) => route.fulfill({ status, contentType: 'application/json', body }));
  await page.goto(url);
  await page.waitForLoadState('networkidle');
}

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { if (browser) await browser.close(); });

describe('open on your phone', () => {
  let stack, context, tree;

  before(async () => {
    tree = tempDir('vireon-tree-');
    stack = new Stack({ tree });
    await stack.startServer();
    context = await newContext(browser);
  });

  after(async () => {
    if (context) await context.close();
    if (stack) await stack.stop();
    if (tree) fs.rmSync(tree, { recursive: true, force: true });
  });

  test('on this computer the page shows what /phone names, with a QR code of it', async () => {
    const page = await context.newPage();
    try {
      await page.goto(stack.url);
      const answer = await page.evaluate(async () => (await fetch('/phone', { cache: 'no-store' })).json());
      await page.waitForSelector('#phone:not([hidden])');
      await page.click('#phone summary');
      if (answer.urls.length === 0) {
        assert.match(await page.textContent('#phone'), /listens on this computer alone/);
        return;
      }
      assert.equal(await page.textContent('#phone-url'), answer.urls[0]);
      assert.equal(await qrText(page, 'phone-qr-server.png'), answer.urls[0]);
    } finally {
      await page.close();
    }
  });

  test('several addresses: each choice shows its own address and code', async () => {
    const urls = ['http://192.168.1.20:20800/', 'http://10.8.0.2:20800/'];
    const page = await context.newPage();
    try {
      await openWithAnswer(page, stack.url, 200, JSON.stringify({ urls }));
      assert.equal(await page.isVisible('#phone .phone-panel'), false, 'closed until asked');
      await page.click('#phone summary');
      const choices = page.locator('#phone input[name="phoneurl"]');
      assert.deepEqual(await choices.evaluateAll((inputs) => inputs.map((i) => [i.value, i.checked])),
        [[urls[0], true], [urls[1], false]]);
      assert.equal(await page.textContent('#phone-url'), urls[0]);
      assert.equal(await qrText(page, 'phone-qr-first.png'), urls[0]);
      await page.check(`#phone input[value="${urls[1]}"]`);
      assert.equal(await page.textContent('#phone-url'), urls[1]);
      assert.equal(await qrText(page, 'phone-qr-second.png'), urls[1]);
      await page.screenshot({ path: path.join(SHOTS, 'phone-panel.png') });
      // Escape closes it again and gives the focus back to its button.
      await page.keyboard.press('Escape');
      assert.equal(await page.isVisible('#phone .phone-panel'), false);
      assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Open on your phone');
    } finally {
      await page.close();
    }
  });

  test('a server for this computer alone says so, without a code', async () => {
    const page = await context.newPage();
    try {
      await openWithAnswer(page, stack.url, 200, '{"urls":[]}');
      await page.click('#phone summary');
      assert.match(await page.textContent('#phone'), /listens on this computer alone/);
      assert.equal(await page.locator('#phone .phone-qr').count(), 0);
    } finally {
      await page.close();
    }
  });

  // A phone or another computer gets the static files' 404 for /phone; what
  // the server sends it is checked by the server's own tests.
  test('elsewhere the element stays hidden and the encoder is not loaded', async () => {
    for (const [status, body] of [[404, 'Not found.'], [200, 'not json'], [200, '{"urls":"x"}']]) {
      const page = await context.newPage();
      const asked = [];
      page.on('request', (r) => asked.push(new URL(r.url()).pathname));
      try {
        await openWithAnswer(page, stack.url, status, body);
        assert.ok(asked.includes('/phone'), asked.join('\n'));
        assert.equal(await page.isHidden('#phone'), true, `${status} ${body}`);
        assert.ok(!asked.includes('/' + ENCODER), asked.join('\n'));
      } finally {
        await page.close();
      }
    }
  });
});

test('the served encoder is the qrcode-generator that package.json names', () => {
  const served = fs.readFileSync(path.join(BIN_DIR, 'webroot', ENCODER));
  const installed = fs.readFileSync(path.resolve('node_modules/qrcode-generator/dist/qrcode.js'));
  assert.ok(served.equals(installed), 'webroot/' + ENCODER + ' differs from the npm package: copy it again');
  const wanted = JSON.parse(fs.readFileSync('package.json', 'utf8')).devDependencies['qrcode-generator'];
  const notice = fs.readFileSync(path.join(BIN_DIR, 'webroot', 'vendor/qrcode-generator/LICENSE.txt'), 'utf8');
  assert.ok(notice.includes(`qrcode-generator ${wanted},`), 'the notice names the version package.json names');
});

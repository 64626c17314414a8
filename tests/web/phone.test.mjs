// "Open on your phone" on the search page: shown only to the owner (a
// browser signed in on the PC itself, as /api/me says), it asks the server
// for a one-time pairing code and shows its URL with a QR code that a reader
// (zbarimg) decodes back to the chosen URL.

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

const ME = JSON.stringify({ device: 'Chrome on Linux', owner: true, access: 'paired', password: false });

// The page with "/api/me" and "POST /phone" answered as the test says; the
// latter's answers one by one (the last one again), each a status and a body.
async function openWithAnswers(page, url, me, codes) {
  const methods = [];
  await page.route('**/api/me', (route) => route.fulfill({ status: me[0], contentType: 'application/json', body: me[1] }));
  await page.route('**/phone', (route) => {
    methods.push(route.request().method());
    const [status, body] = codes.length > 1 ? codes.shift() : codes[0];
    return route.fulfill({ status, contentType: 'application/json', body });
  });
  await page.goto(url);
  await page.waitForLoadState('networkidle');
  return methods;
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
    context = await stack.signIn(await newContext(browser));
  });

  after(async () => {
    if (context) await context.close();
    if (stack) await stack.stop();
    if (tree) fs.rmSync(tree, { recursive: true, force: true });
  });

  test('on this computer the panel shows the code the server makes, with a QR code of it', async () => {
    const page = await context.newPage();
    try {
      await page.goto(stack.url);
      await page.waitForSelector('#phone:not([hidden])');
      const made = page.waitForResponse((r) => r.url().endsWith('/phone') && r.request().method() === 'POST');
      await page.click('#phone summary');
      const answer = await (await made).json();
      await page.waitForSelector('#phone .phone-code');
      if (answer.urls.length === 0) {
        assert.match(await page.textContent('#phone'), /listens on this computer alone/);
        return;
      }
      assert.match(answer.urls[0], /\/welcome\?code=/);
      assert.equal(await page.textContent('#phone-url'), answer.urls[0]);
      assert.equal(await qrText(page, 'phone-qr-server.png'), answer.urls[0]);
    } finally {
      await page.close();
    }
  });

  test('several addresses: each choice, named by its network and address, shows its own URL and code; New code asks again', async () => {
    const urls = ['http://192.168.1.20:20800/welcome?code=first-1', 'http://10.8.0.2:20800/welcome?code=first-1'];
    const next = 'http://192.168.1.20:20800/welcome?code=second-2';
    const page = await context.newPage();
    try {
      const methods = await openWithAnswers(page, stack.url, [200, ME],
        [[200, JSON.stringify({ urls, labels: ['Wi-Fi', 'VPN'], expires: 600 })],
          [200, JSON.stringify({ urls: [next], expires: 600 })]]);
      assert.deepEqual(methods, [], 'no code before the panel opens');
      assert.equal(await page.isVisible('#phone .phone-panel'), false, 'closed until asked');
      await page.click('#phone summary');
      await page.waitForSelector('#phone .phone-qr');
      const choices = page.locator('#phone input[name="phoneurl"]');
      assert.deepEqual(await choices.evaluateAll((inputs) => inputs.map((i) => [i.parentNode.textContent.trim(), i.checked])),
        [['Wi-Fi: 192.168.1.20', true], ['VPN: 10.8.0.2', false]]);
      assert.equal(await page.textContent('#phone-url'), urls[0]);
      assert.match(await page.textContent('#phone'), /once, within 10 minutes/);
      assert.equal(await qrText(page, 'phone-qr-first.png'), urls[0]);
      await page.check('#phone input[name="phoneurl"] >> nth=1');
      assert.equal(await page.textContent('#phone-url'), urls[1]);
      assert.equal(await qrText(page, 'phone-qr-second.png'), urls[1]);
      await page.screenshot({ path: path.join(SHOTS, 'phone-panel.png') });
      await page.click('#phone button.phone-new');
      await page.waitForFunction((url) => document.getElementById('phone-url')?.textContent === url, next);
      assert.equal(await qrText(page, 'phone-qr-new.png'), next);
      assert.deepEqual(methods, ['POST', 'POST']);
      // Escape closes it again and gives the focus back to its button.
      await page.keyboard.press('Escape');
      assert.equal(await page.isVisible('#phone .phone-panel'), false);
      assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Open on your phone');
    } finally {
      await page.close();
    }
  });

  test('a server for this computer alone says so, without a code; no code at all offers another try', async () => {
    for (const [status, body, said] of [[200, '{"urls":[],"expires":600}', /listens on this computer alone/],
                                        [500, 'broken', /gave no pairing code/], [200, '{"urls":"x"}', /gave no pairing code/]]) {
      const page = await context.newPage();
      try {
        await openWithAnswers(page, stack.url, [200, ME], [[status, body]]);
        await page.click('#phone summary');
        await page.waitForSelector('#phone .phone-code');
        assert.match(await page.textContent('#phone'), said, body);
        assert.equal(await page.locator('#phone .phone-qr').count(), 0);
      } finally {
        await page.close();
      }
    }
  });

  // What the server tells other devices is checked by the server's own tests.
  test('not the owner: the element stays hidden, no code is made and the encoder is not loaded', async () => {
    const notOwner = JSON.stringify({ device: 'Chrome on Android', owner: false, access: 'paired', password: false });
    for (const me of [[200, notOwner], [404, 'Not found.'], [200, 'not json'], [200, '{"owner":"true"}']]) {
      const page = await context.newPage();
      const asked = [];
      page.on('request', (r) => asked.push(new URL(r.url()).pathname));
      try {
        await openWithAnswers(page, stack.url, me, [[200, '{"urls":["http://192.168.1.20:20800/welcome?code=x"]}']]);
        assert.ok(asked.includes('/api/me'), asked.join('\n'));
        assert.equal(await page.isHidden('#phone'), true, me.join(' '));
        assert.equal(await page.isHidden('#settings'), true, me.join(' '));
        assert.ok(!asked.includes('/phone') && !asked.includes('/' + ENCODER), asked.join('\n'));
      } finally {
        await page.close();
      }
    }
  });

  test('a page shown although this browser is no longer let in (from the cache) goes to the sign-in page', async () => {
    const page = await context.newPage();
    try {
      await page.route('**/api/me', (route) => route.fulfill({ status: 401, body: 'Sign in first.' }));
      await page.goto(stack.url);
      await page.waitForURL(/\/signin\.html$/);
    } finally {
      await page.close();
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

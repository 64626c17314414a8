// Files opened in the browser from the search page: previews of images, a
// click on a name that shows a picture in the viewer and another file in a
// tab of its own, and the sandbox that keeps a file's script away from the
// page's origin.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { SHOTS, drawnPng, launchBrowser, newContext, startStack, stopStack, tempDir, writeFile } from './harness.mjs';

const TRAP = `<!DOCTYPE html><title>trap</title>
<p id="shown">a page from disk</p>
<script>
  document.title = 'ran';
  localStorage.setItem('stolen', document.cookie);
  if (window.opener) window.opener.__pwned = 1;
</script>
<img src="x" onerror="document.title = 'ran'">`;

// A real PNG and PDF, drawn by the browser itself.
async function makeTree(browser) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.setContent('<h1>Holiday plan</h1><p>Day one: the beach.</p>');
  const pdf = await page.pdf({ format: 'A5' });
  await context.close();

  const tree = tempDir('vireon-view-');
  writeFile(path.join(tree, 'photos', 'holiday-sunset.png'), await drawnPng(browser));
  writeFile(path.join(tree, 'notes', 'holiday-notes.txt'), 'Pack the sun hat. Ümlaut ok.\n');
  writeFile(path.join(tree, 'notes', 'holiday-plan.pdf'), pdf);
  writeFile(path.join(tree, 'web', 'holiday-trap.html'), TRAP);
  return tree;
}

async function settled(page) {
  await page.waitForFunction(() => !document.body.classList.contains('busy') &&
    document.getElementById('summary').textContent !== '');
}

function row(page, name) {
  return page.locator('#rows tr', { has: page.getByRole('link', { name, exact: true }) });
}

// Clicks a result's name and gives the tab it opens, loaded, with the header
// lines of its page's answer.
async function openFromResults(page, name) {
  const shown = page.context().waitForEvent('response', (r) =>
    r.request().resourceType() === 'document' && r.url().includes('inline=1'));
  const [popup] = await Promise.all([page.waitForEvent('popup'),
    page.getByRole('link', { name, exact: true }).click()]);
  const headers = await (await shown).allHeaders();
  await popup.waitForLoadState('load');
  return { popup, headers };
}

// The frame of Chromium's PDF viewer in a tab.
async function pdfViewer(tab) {
  for (let i = 0; i < 240; i++) {
    const frame = tab.frames().find((f) => f.url().startsWith('chrome-extension://'));
    if (frame) return frame;
    await tab.waitForTimeout(250);
  }
  throw new Error('the PDF viewer did not open');
}

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { if (browser) await browser.close(); });

describe('files opened from the search page', () => {
  let stack, context, page, tree;

  before(async () => {
    tree = await makeTree(browser);
    stack = await startStack(tree);
    context = await stack.signIn(await newContext(browser));
    page = await context.newPage();
    await page.goto(stack.url + '#term=holiday');
    await settled(page);
  });

  after(() => stopStack({ context, stack, tree }));

  test('an image result has a small lazy preview, a name that opens it in the viewer and a download action', async () => {
    const image = row(page, 'holiday-sunset.png');
    const preview = image.locator('img.preview');
    assert.equal(await preview.getAttribute('loading'), 'lazy');
    assert.deepEqual([await preview.getAttribute('width'), await preview.getAttribute('height')], ['48', '48']);
    // The server's small copy, or the picture itself where the server makes none.
    await page.waitForFunction(() => document.querySelector('img.preview').naturalWidth > 0);
    assert.equal(await page.locator('#rows img.preview').count(), 1, 'only images get a preview');

    const name = image.getByRole('link', { name: 'holiday-sunset.png', exact: true });
    assert.match(await name.getAttribute('href'), /^#.*&view=[^&]*holiday-sunset\.png$/);
    assert.equal(await name.getAttribute('target'), null);
    const download = image.getByRole('link', { name: 'Download holiday-sunset.png', exact: true });
    assert.doesNotMatch(await download.getAttribute('href'), /inline/);
    const [saved] = await Promise.all([page.waitForEvent('download'), download.click()]);
    assert.equal(fs.statSync(await saved.path()).size, fs.statSync(path.join(tree, 'photos', 'holiday-sunset.png')).size);
    await page.screenshot({ path: path.join(SHOTS, 'results-with-preview.png'), fullPage: true });
  });

  test('an image opens in the viewer, a text file in a tab of its own', async () => {
    await page.getByRole('link', { name: 'holiday-sunset.png', exact: true }).click();
    await page.waitForFunction(() => document.querySelector('#viewer-stage img')?.naturalWidth === 320);
    const src = await page.getAttribute('#viewer-stage img', 'src');
    assert.match(src, /^\/download\?file=.*&inline=1$/);
    const headers = (await context.request.get(stack.url + src.slice(1))).headers();
    assert.equal(headers['content-type'], 'image/png');
    assert.equal(headers['content-disposition'], 'inline; filename=holiday-sunset.png');
    assert.equal(headers['x-content-type-options'], 'nosniff');
    await page.screenshot({ path: path.join(SHOTS, 'opened-image.png') });
    await page.keyboard.press('Escape');
    await page.waitForSelector('#viewer', { state: 'hidden' });

    const text = await openFromResults(page, 'holiday-notes.txt');
    try {
      assert.equal(text.headers['content-type'], 'text/plain; charset=utf-8');
      assert.equal(await text.popup.textContent('body'), 'Pack the sun hat. Ümlaut ok.\n');
    } finally {
      await text.popup.close();
    }
  });

  test('a PDF opens in the browser\'s viewer, not as a download', async () => {
    let downloaded = false;
    context.once('download', () => { downloaded = true; });
    const pdf = await openFromResults(page, 'holiday-plan.pdf');
    try {
      assert.equal(pdf.headers['content-type'], 'application/pdf');
      assert.equal(pdf.headers['content-security-policy'], "frame-ancestors 'none'; sandbox");
      // The viewer shows a thumbnail of each page once it has read the document.
      const viewer = await pdfViewer(pdf.popup);
      await viewer.locator('viewer-thumbnail').first().waitFor();
      assert.equal(await viewer.locator('viewer-thumbnail').count(), 1);
      await pdf.popup.screenshot({ path: path.join(SHOTS, 'opened-pdf.png') });
      assert.equal(downloaded, false);
    } finally {
      await pdf.popup.close();
    }
  });

  test('an HTML file opened from the results runs no script with the page\'s origin', async () => {
    await page.evaluate(() => { document.cookie = 'session=secret'; localStorage.clear(); });
    const trap = await openFromResults(page, 'holiday-trap.html');
    try {
      assert.equal(trap.headers['content-security-policy'], "frame-ancestors 'none'; sandbox");
      assert.equal(trap.headers['content-type'], 'text/html');
      assert.equal(await trap.popup.textContent('#shown'), 'a page from disk', 'the page itself is shown');
      assert.equal(await trap.popup.title(), 'trap', 'neither its script nor its handlers ran');
      assert.equal(await trap.popup.evaluate(() => self.origin), 'null', 'its origin is opaque');
      assert.equal(await page.evaluate(() => localStorage.getItem('stolen')), null);
      assert.equal(await page.evaluate(() => window.__pwned), undefined);
    } finally {
      await trap.popup.close();
    }
  });
});

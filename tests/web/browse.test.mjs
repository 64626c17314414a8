// SPDX-License-Identifier: GPL-3.0-or-later
// Browsing the shared folders in a real browser: folder tiles, breadcrumbs and
// Back, the gallery and its viewer, and several files downloaded as one zip,
// on a desktop screen and on a phone.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { SCREENS, SHOTS, drawnPng, launchBrowser, newContext, startStack, stopStack, tempDir, writeFile } from './harness.mjs';

const PICTURES = ['beach.png', 'dunes.png', 'harbour.png'];

// photos/ is mostly pictures (a grid), docs/ is not (a list).
async function makeTree(browser) {
  const tree = tempDir('vireon-browse-');
  const png = await drawnPng(browser);
  for (const name of PICTURES) writeFile(path.join(tree, 'photos', name), png);
  writeFile(path.join(tree, 'photos', 'captions.txt'), 'sun, sand, boats\n');
  writeFile(path.join(tree, 'photos', 'old', 'scan.png'), png);
  writeFile(path.join(tree, 'docs', 'letter.txt'), 'Dear Sam,\n');
  writeFile(path.join(tree, 'docs', 'budget.csv'), 'a,b\n1,2\n'.repeat(400));
  return tree;
}

// The names in an archive, from its central directory (no ZIP64 at this size).
function zipNames(bytes) {
  const end = bytes.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  assert.ok(end >= 0, 'the archive has its end record');
  const count = bytes.readUInt16LE(end + 10);
  let at = bytes.readUInt32LE(end + 16);
  const names = [];
  for (let i = 0; i < count; i++) {
    assert.equal(bytes.readUInt32LE(at), 0x02014b50);
    const nameLength = bytes.readUInt16LE(at + 28);
    names.push(bytes.toString('utf8', at + 46, at + 46 + nameLength));
    at += 46 + nameLength + bytes.readUInt16LE(at + 30) + bytes.readUInt16LE(at + 32);
  }
  return names.sort();
}

async function settled(page) {
  await page.waitForFunction(() => !document.body.classList.contains('busy') &&
    (document.getElementById('summary').textContent !== '' || !document.getElementById('problem').hidden));
}

function crumbTexts(page) {
  return page.$$eval('#crumbs li', (lis) => lis.map((li) => li.textContent));
}

function viewerName(page) {
  return page.textContent('#viewer-name');
}

async function box(locator) {
  const b = await locator.boundingBox();
  assert.ok(b, 'shown');
  return b;
}

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { if (browser) await browser.close(); });

describe('browsing the shared folders', () => {
  let stack, tree, treeName, png;

  before(async () => {
    png = await drawnPng(browser);
    tree = await makeTree(browser);
    treeName = path.basename(tree);
    stack = await startStack(tree);
  });

  after(() => stopStack({ stack, tree }));

  for (const [screen, options] of SCREENS) {
    test(`folders open with breadcrumbs, Back and reload (${screen})`, async () => {
      const context = await stack.signIn(await newContext(browser, options));
      const page = await context.newPage();
      const lists = [];
      page.on('request', (r) => { if (r.url().includes('/list?')) lists.push(new URL(r.url()).searchParams); });
      try {
        await page.goto(stack.url);
        await settled(page);
        await page.locator('.tile', { hasText: treeName }).click();
        await page.waitForFunction(() => /[#&]dir=/.test(location.hash));
        await settled(page);
        assert.deepEqual(await crumbTexts(page), ['Shared folders', treeName]);
        // Folders first, then files; in a list since few are pictures.
        assert.deepEqual(await page.$$eval('.tile .label, table.listing td.name .primary',
          (els) => els.map((e) => e.textContent)), ['docs', 'photos']);

        await page.getByRole('link', { name: 'docs', exact: true }).click();
        // The folder above has two rows as well: wait for the new folder's crumb first.
        await page.waitForFunction(() => document.querySelectorAll('#crumbs li').length === 3);
        await settled(page);
        assert.equal(await page.locator('table.listing tbody tr').count(), 2);
        assert.deepEqual(await crumbTexts(page), ['Shared folders', treeName, 'docs']);
        assert.equal(lists.at(-1).get('dir'), path.join(tree, 'docs'));
        // Nothing shows the computer's folders above the shared one.
        assert.doesNotMatch(await page.textContent('body'), new RegExp(path.dirname(tree)));

        // Sorting by size asks the server and stays in the URL.
        if (screen === 'desktop') {
          await page.getByRole('link', { name: 'Size', exact: true }).click();
          await page.waitForFunction(() => /[#&]sort=size/.test(location.hash));
          await settled(page);
          assert.equal(lists.at(-1).get('sort'), 'size');
          assert.deepEqual(await page.$$eval('table.listing td.name .primary', (a) => a.map((x) => x.textContent)),
            ['budget.csv', 'letter.txt']);
        }
        await page.reload();
        await settled(page);
        assert.deepEqual(await crumbTexts(page), ['Shared folders', treeName, 'docs']);

        await page.getByRole('link', { name: treeName, exact: true }).click();
        await page.waitForFunction(() => document.querySelectorAll('#crumbs li').length === 2);
        await page.goBack();
        await page.waitForFunction(() => document.querySelectorAll('#crumbs li').length === 3);
        await page.getByRole('link', { name: 'Shared folders', exact: true }).click();
        await page.waitForFunction(() => !/dir=/.test(location.hash) && document.querySelector('.tile'));
        await page.screenshot({ path: path.join(SHOTS, `browse-top-${screen}.png`) });
      } finally {
        await context.close();
      }
    });

    test(`a picture folder is a gallery with a viewer (${screen})`, async () => {
      const context = await stack.signIn(await newContext(browser, options));
      const page = await context.newPage();
      try {
        // Thumbnails for one picture; a thumbnail that fails leaves the drawing of its kind.
        const thumbs = [];
        await page.route((url) => url.pathname === '/thumb', (route) => {
          const url = new URL(route.request().url());
          thumbs.push(url.searchParams);
          return /beach/.test(url.searchParams.get('file'))
            ? route.fulfill({ status: 200, contentType: 'image/png', body: png })
            : route.fulfill({ status: 404, body: 'Not found.' });
        });
        await page.goto(stack.url + '#' + new URLSearchParams({ dir: path.join(tree, 'photos') }));
        await settled(page);
        assert.equal(await page.locator('.grid').count(), 1, 'mostly pictures: a grid');
        const beach = page.locator('.tile', { hasText: 'beach.png' }).locator('img');
        assert.equal(await beach.getAttribute('loading'), 'lazy');
        await page.waitForFunction(() => document.querySelectorAll('.tile .picture svg').length === 4);
        assert.ok(thumbs.every((p) => p.get('size') === '256'));
        assert.deepEqual(thumbs.map((p) => path.basename(p.get('file'))).sort(), [...PICTURES].sort());
        await page.screenshot({ path: path.join(SHOTS, `browse-grid-${screen}.png`) });

        await page.locator('.tile', { hasText: 'beach.png' }).click();
        await page.waitForSelector('#viewer:not([hidden])');
        assert.equal(await viewerName(page), 'beach.png');
        await page.waitForFunction(() => document.querySelector('#viewer-stage img')?.naturalWidth === 320);
        assert.match(await page.getAttribute('#viewer-stage img', 'src'), /^\/download\?file=.*&inline=1$/);
        assert.match(await page.getAttribute('#viewer-download', 'href'), /^\/download\?file=[^&]*beach\.png$/);
        await page.screenshot({ path: path.join(SHOTS, `browse-viewer-${screen}.png`) });

        await page.keyboard.press('ArrowRight');
        assert.equal(await viewerName(page), 'dunes.png');
        assert.match(decodeURIComponent(page.url()), /view=.*dunes\.png/);
        await page.keyboard.press('ArrowLeft');
        assert.equal(await viewerName(page), 'beach.png');

        // A swipe to the left shows the next one.
        const stage = await box(page.locator('#viewer-stage'));
        const y = stage.y + stage.height / 2;
        await page.mouse.move(stage.x + stage.width * 0.8, y);
        await page.mouse.down();
        await page.mouse.move(stage.x + stage.width * 0.3, y + 5, { steps: 4 });
        await page.mouse.up();
        assert.equal(await viewerName(page), 'dunes.png');
        await page.click('#viewer-next');
        assert.equal(await viewerName(page), 'harbour.png');
        assert.equal(await page.isDisabled('#viewer-next'), true, 'the last one has no next');

        await page.keyboard.press('Escape');
        await page.waitForSelector('#viewer', { state: 'hidden' });
        assert.doesNotMatch(page.url(), /view=/);
        // Back leaves the viewer too, and Forward opens it again.
        await page.locator('.tile', { hasText: 'harbour.png' }).click();
        await page.waitForSelector('#viewer:not([hidden])');
        await page.goBack();
        await page.waitForSelector('#viewer', { state: 'hidden' });
        await page.goForward();
        await page.waitForSelector('#viewer:not([hidden])');
        assert.equal(await viewerName(page), 'harbour.png');
      } finally {
        await context.close();
      }
    });
  }

  test('ticked files, a whole page and a folder download as one zip', async () => {
    const context = await stack.signIn(await newContext(browser));
    const page = await context.newPage();
    try {
      await page.goto(stack.url + '#' + new URLSearchParams({ dir: path.join(tree, 'photos'), layout: 'list' }));
      await settled(page);
      const zip = page.locator('#zip-selected');
      assert.equal(await zip.getAttribute('aria-disabled'), 'true', 'nothing ticked yet');
      await page.getByRole('checkbox', { name: 'Select beach.png' }).check();
      await page.getByRole('checkbox', { name: 'Select captions.txt' }).check();
      const href = await zip.getAttribute('href');
      assert.match(href, /^\/zip\?file=[^&]+beach\.png&file=[^&]+captions\.txt$/);
      const answer = await context.request.get(stack.url.replace(/\/$/, '') + href);
      assert.equal(answer.status(), 200);
      assert.deepEqual(zipNames(await answer.body()), ['beach.png', 'captions.txt']);

      await page.check('#selectall');
      assert.equal(await page.locator('input.pick:checked').count(), PICTURES.length + 2);
      assert.equal((await zip.getAttribute('href')).split('file=').length - 1, PICTURES.length + 2);

      const [saved] = await Promise.all([page.waitForEvent('download'), page.click('#zip-folder')]);
      assert.equal(saved.suggestedFilename(), 'photos.zip');
      assert.deepEqual(zipNames(fs.readFileSync(await saved.path())).filter((n) => !n.endsWith('/')),
        ['photos/beach.png', 'photos/captions.txt', 'photos/dunes.png', 'photos/harbour.png', 'photos/old/scan.png']);

      // Without downloads nothing can be ticked or fetched.
      stack.setDownloads(false);
      await page.reload();
      await settled(page);
      assert.equal(await page.locator('input.pick:not(:disabled)').count(), 0);
      assert.equal(await page.getAttribute('#zip-folder', 'aria-disabled'), 'true');
      assert.equal(await page.getAttribute('#zip-selected', 'aria-disabled'), 'true');
    } finally {
      stack.setDownloads(true);
      await context.close();
    }
  });

  test('a search from inside a folder searches below it and shows paths from the shared folder', async () => {
    const context = await stack.signIn(await newContext(browser));
    const page = await context.newPage();
    const finds = [];
    page.on('request', (r) => { if (r.url().includes('/find?')) finds.push(new URL(r.url()).searchParams); });
    try {
      await page.goto(stack.url + '#' + new URLSearchParams({ dir: path.join(tree, 'photos') }));
      await settled(page);
      await page.fill('#term', 'png');
      await page.press('#term', 'Enter');
      await page.waitForFunction(() => document.querySelectorAll('#rows tr').length === 4);
      assert.equal(finds.at(-1).get('in'), path.join(tree, 'photos') + '/');
      const dirs = await page.$$eval('#rows td.dir a', (as) => as.map((a) => a.textContent).sort());
      assert.deepEqual(dirs, [...PICTURES.map(() => `${treeName} › photos`), `${treeName} › photos › old`]);
      assert.equal(await page.textContent('#scope strong'), `${treeName} › photos`);
      assert.doesNotMatch(await page.textContent('body'), new RegExp(path.dirname(tree)));
    } finally {
      await context.close();
    }
  });

  test('on a phone, rows keep Download beside the picture, taps are large and the pager is one box', async () => {
    const many = path.join(tree, 'many');
    for (let i = 1; i <= 30; i++) writeFile(path.join(many, `shot-${String(i).padStart(2, '0')}.png`), 'x');
    const context = await stack.signIn(await newContext(browser, SCREENS[1][1]));
    const page = await context.newPage();
    try {
      await page.goto(stack.url + '#term=beach');
      await settled(page);
      const row = page.locator('#rows tr').first();
      const picture = await box(row.locator('img.preview'));
      const download = await box(row.getByRole('link', { name: 'Download beach.png' }));
      assert.ok(download.x >= picture.x + picture.width, 'Download stays right of the picture');
      assert.ok(download.height >= 44 && (await box(row.locator('a.primary'))).height >= 44);

      await page.goto(stack.url + '#' + new URLSearchParams({ dir: many, layout: 'list' }));
      await settled(page);
      for (const link of await page.locator('#pager a, #crumbs a, .layout a, td.name a, label.pickarea').all()) {
        assert.ok((await box(link)).height >= 44, await link.textContent());
      }
      const inner = await page.$$eval('#pager li > * *', (els) => els.map((e) => getComputedStyle(e).borderTopWidth));
      assert.ok(inner.every((w) => w === '0px'), 'nothing inside a page link draws a box of its own');
      await page.screenshot({ path: path.join(SHOTS, 'browse-list-phone.png'), fullPage: true });
    } finally {
      fs.rmSync(many, { recursive: true, force: true });
      await context.close();
    }
  });
});

// Takes the README's screenshots: a real vireon and quarnel over a made-up
// home folder of real files (a drawn picture, a PDF, texts of different sizes
// and ages). VIEW is what it shows: "search" (the default) the search page
// searched for "report", "signin" the sign-in page after a wrong password,
// "settings" the Settings dialog with this computer and a paired phone;
// "folder" a folder of documents as a list, "grid" the holiday pictures and
// "viewer" one of them opened.
//   node tests/web/screenshot.mjs [BIN_DIR] [OUT.png] [WIDTH] [VIEW]
// A WIDTH of 480 or less takes it as a phone (844 pixels high, touch).

import fs from 'node:fs';
import path from 'node:path';
import { Stack, drawnPng, launchBrowser, tempDir, writeFile } from './harness.mjs';

const [binArg, outArg, widthArg, viewArg] = process.argv.slice(2);
const binDir = path.resolve(binArg || 'build/bin');
const out = path.resolve(outArg || 'docs/screenshot-search.png');
const width = Number(widthArg || 1280);
const phone = width <= 480;
const view = viewArg || 'search';
const VIEWS = ['search', 'signin', 'settings', 'folder', 'grid', 'viewer'];
if (!VIEWS.includes(view)) throw new Error('VIEW is one of ' + VIEWS.join(', '));

const HOUR = 3600 * 1000;
const DAY = 24 * HOUR;
// name: [size in bytes, age]
const files = {
  'Documents/Reports/annual report 2025.pdf': [2_480_113, 2 * HOUR],
  'Documents/Reports/annual report 2024.pdf': [2_301_554, 340 * DAY],
  'Documents/Reports/quarterly report Q3.xlsx': [84_211, 9 * DAY],
  'Documents/Reports/report template.docx': [31_870, 95 * DAY],
  'Documents/Work/expense report March.xlsx': [22_416, 3 * DAY],
  'Documents/Work/project report - draft.docx': [148_090, 25 * 60 * 1000],
  'Documents/Work/report notes.txt': [16, 5 * DAY],
  'Downloads/bug-report-1187.zip': [5_632_417, 14 * DAY],
  'Music/Field report (live).mp3': [7_340_032, 400 * DAY],
  'Videos/report walkthrough.mp4': [48_234_496, 21 * DAY],
};

const root = tempDir('vireon-shot-');
const home = path.join(root, 'home', 'alex');
let stack;
let browser;
try {
  browser = await launchBrowser();
  const now = Date.now();
  const place = (name, content, age) => {
    const file = path.join(home, name);
    writeFile(file, content);
    const when = new Date(now - age);
    fs.utimesSync(file, when, when);
  };
  for (const [name, [size, age]] of Object.entries(files)) {
    place(name, name.endsWith('.txt') ? 'Call Sam on Monday.\n'.slice(0, size) : Buffer.alloc(size, 7), age);
  }
  place('Pictures/Holidays/report cover.png', await drawnPng(browser), 6 * DAY);
  for (const [i, name] of ['beach', 'harbour', 'old town', 'sunset', 'the dunes'].entries()) {
    place(`Pictures/Holidays/${name}.png`, await drawnPng(browser, i), (7 + i) * DAY);
  }
  fs.mkdirSync(path.join(home, 'Documents', 'Reports', 'Old reports'), { recursive: true });

  // Every IPv4 address may connect, so the phone paired for Settings may use this machine's address.
  stack = new Stack({ tree: home, binDir, serverSettings: 'allow=0.0.0.0/0' });
  // The made-up home is the server's home too: its standard folders are the shared ones.
  stack.home = home;
  await stack.startQuarnel();
  await stack.startServer();
  const screen = phone
    ? { viewport: { width, height: 844 }, isMobile: true, hasTouch: true, deviceScaleFactor: 1 }
    : { viewport: { width, height: 800 } };
  const context = await browser.newContext(screen);
  const page = await context.newPage();
  fs.mkdirSync(path.dirname(out), { recursive: true });
  if (view === 'signin') {
    await page.goto(stack.url + 'signin.html?failed=password');
    await page.evaluate(() => document.activeElement.blur());
    await page.screenshot({ path: out });
  } else {
    await stack.signIn(context);
    if (view === 'settings') await settingsShot(page);
    else if (view === 'search') await searchShot(page);
    else await folderShot(page);
  }
  console.log('wrote ' + out);
} finally {
  if (browser) await browser.close();
  if (stack) await stack.stop();
  fs.rmSync(root, { recursive: true, force: true });
}

async function searchShot(page) {
  await page.goto(stack.url + '#term=report');
  await page.waitForFunction(() => document.querySelectorAll('#rows tr').length > 0 &&
    !document.body.classList.contains('busy'));
  // The picture's preview loads when its row is in view.
  await page.waitForFunction(() => [...document.querySelectorAll('img.preview')]
    .every((img) => img.complete && img.naturalWidth > 0));
  await page.evaluate(() => document.activeElement.blur());
  await page.screenshot({ path: out, fullPage: !phone });
}

// A phone paired through the panel's code, then Settings on the computer.
async function settingsShot(page) {
  await page.goto(stack.url);
  await page.click('#phone summary');
  await page.waitForSelector('#phone-url');
  const pairing = await page.textContent('#phone-url');
  const other = await browser.newContext({
    viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true,
    userAgent: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) ' +
      'Chrome/131.0.0.0 Mobile Safari/537.36',
  });
  await (await other.newPage()).goto(pairing);
  await other.close();
  await page.goto(stack.url);
  await page.click('#settings button');
  await page.waitForSelector('#devices');
  await page.evaluate(() => document.activeElement.blur());
  await page.screenshot({ path: out });
}

// A folder of the made-up home as a list, as a gallery, or with a picture open.
async function folderShot(page) {
  const folder = view === 'folder' ? 'Documents/Reports' : 'Pictures/Holidays';
  await page.goto(stack.url + '#' + new URLSearchParams({ dir: path.join(home, folder) }));
  await page.waitForFunction(() => document.querySelector('#entries > *') &&
    !document.body.classList.contains('busy'));
  if (view === 'viewer') {
    await page.locator('.tile', { hasText: 'sunset.png' }).click();
    await page.waitForFunction(() => document.querySelector('#viewer-stage img')?.complete);
  }
  await page.waitForFunction(() => [...document.querySelectorAll('#entries img')]
    .every((img) => img.complete));
  await page.evaluate(() => document.activeElement.blur());
  await page.screenshot({ path: out });
}

// Takes the README's screenshot of the search page: a real vireon and quarnel
// over a small made-up home folder, searched for "report".
//   node tests/web/screenshot.mjs [BIN_DIR] [OUT.png] [WIDTH]

import fs from 'node:fs';
import path from 'node:path';
import { Stack, launchBrowser, tempDir, writeFile } from './harness.mjs';

const [binArg, outArg, widthArg] = process.argv.slice(2);
const binDir = path.resolve(binArg || 'build/bin');
const out = path.resolve(outArg || 'docs/screenshot-search.png');
const width = Number(widthArg || 1100);

const files = {
  'Documents/Reports/annual report 2025.pdf': 2_480_113,
  'Documents/Reports/annual report 2024.pdf': 2_301_554,
  'Documents/Reports/quarterly report Q3.xlsx': 84_211,
  'Documents/Reports/report template.docx': 31_870,
  'Documents/Work/expense report March.xlsx': 22_416,
  'Documents/Work/project report - draft.docx': 148_090,
  'Downloads/bug-report-1187.zip': 5_632_417,
  'Pictures/Holidays/report cover.png': 912_345,
};

const root = tempDir('vireon-shot-');
const home = path.join(root, 'home', 'alex');
for (const [name, size] of Object.entries(files)) writeFile(path.join(home, name), Buffer.alloc(size, 32));
fs.mkdirSync(path.join(home, 'Documents', 'Reports', 'Old reports'), { recursive: true });

const stack = new Stack({ tree: home, binDir });
let browser;
try {
  await stack.startQuarnel();
  await stack.startServer();
  browser = await launchBrowser();
  const page = await browser.newPage();
  await page.setViewportSize({ width, height: 760 });
  await page.goto(stack.url + '#term=report');
  await page.waitForFunction(() => document.querySelectorAll('#rows tr').length > 0 &&
    !document.body.classList.contains('busy'));
  await page.evaluate(() => document.activeElement.blur());
  fs.mkdirSync(path.dirname(out), { recursive: true });
  await page.screenshot({ path: out, fullPage: true });
  console.log('wrote ' + out);
} finally {
  if (browser) await browser.close();
  await stack.stop();
  fs.rmSync(root, { recursive: true, force: true });
}

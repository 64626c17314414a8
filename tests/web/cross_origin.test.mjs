// Pages of other sites cannot use the server: a page served from another
// address, and a page opened from a file, embed the server's files as a
// script and an image and its search page in a frame; none of them loads.
// A link from such a page to a file still opens it, and a form sent from
// there is refused.

import assert from 'node:assert/strict';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { Stack, drawnPng, launchBrowser, newContext, tempDir, writeFile } from './harness.mjs';

// What a script of the server's files does when a page runs it.
const TOOL = "window.__vireonScriptRan = 'ran';\n";

// The page of the other site, pointing at the server at `base`.
function otherSitePage(base, tree) {
  const file = (name) => `${base}download?file=${encodeURIComponent(path.join(tree, name))}&inline=1`;
  return `<!DOCTYPE html><html><head><title>other site</title></head><body>
<script src="${file('tool.js')}"></script>
<img id="pic" src="${file('pic.png')}">
<iframe id="frame" src="${base}" width="400" height="300"></iframe>
<a id="link" href="${file('pic.png')}">open the picture</a>
<form id="form" method="post" action="${base}find"><input name="q" value="x"></form>
</body></html>`;
}

// A web server on another loopback address: another site to the browser.
async function startOtherSite(html) {
  const server = http.createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    response.end(html);
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.2', resolve);
  });
  return { server, url: `http://127.0.0.2:${server.address().port}/` };
}

// The answers the server gave to the page's requests, by resource type.
function answersTo(page, base) {
  const seen = [];
  page.on('response', (r) => {
    if (r.url().startsWith(base)) seen.push({ type: r.request().resourceType(), status: r.status() });
  });
  page.on('requestfailed', (r) => {
    if (r.url().startsWith(base)) seen.push({ type: r.resourceType(), failed: r.failure()?.errorText });
  });
  return seen;
}

async function expectNothingLoads(page, seen) {
  await page.waitForLoadState('load');
  assert.equal(await page.evaluate(() => window.__vireonScriptRan), undefined, 'the script did not run');
  assert.equal(await page.evaluate(() => document.getElementById('pic').naturalWidth), 0, 'the image did not load');
  const frame = page.frames().find((f) => f !== page.mainFrame());
  assert.ok(frame, 'the frame exists');
  // A blocked frame holds the browser's error page, not the search page.
  assert.equal(await frame.locator('#term').count(), 0, 'the search page is not shown in the frame');
  // The server refuses them (403), and its refusal itself is kept from the
  // page too (Cross-Origin-Resource-Policy), so the browser reports a failure.
  for (const type of ['script', 'image']) {
    const answer = seen.find((s) => s.type === type);
    assert.ok(answer && (answer.status === 403 || answer.failed), `${type}: ${JSON.stringify(seen)}`);
    assert.notEqual(answer.status, 200);
  }
}

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { if (browser) await browser.close(); });

describe('pages of other sites', () => {
  let stack, tree, other, context;

  before(async () => {
    tree = tempDir('vireon-xorigin-');
    writeFile(path.join(tree, 'tool.js'), TOOL);
    writeFile(path.join(tree, 'pic.png'), await drawnPng(browser));
    stack = new Stack({ tree });
    await stack.startServer();
    other = await startOtherSite(otherSitePage(stack.url, tree));
    context = await newContext(browser);
    // The owner's own browser, let in: its cookie must not open the door to
    // other sites' pages either.
    await stack.signIn(context);
  });

  after(async () => {
    if (context) await context.close();
    if (other) await new Promise((resolve) => other.server.close(resolve));
    if (stack) await stack.stop();
  });

  test('the server\'s own page runs the same script and shows the same image', async () => {
    // Without this the checks below could pass for a file that never loads.
    const page = await context.newPage();
    await page.goto(stack.url);
    const file = (name) => `/download?file=${encodeURIComponent(path.join(tree, name))}&inline=1`;
    const loaded = await page.evaluate(async ([script, picture]) => {
      const tag = document.createElement('script');
      tag.src = script;
      await new Promise((resolve) => { tag.onload = tag.onerror = resolve; document.head.append(tag); });
      const img = new Image();
      img.src = picture;
      await new Promise((resolve) => { img.onload = img.onerror = resolve; });
      return { ran: window.__vireonScriptRan, width: img.naturalWidth };
    }, [file('tool.js'), file('pic.png')]);
    assert.deepEqual(loaded, { ran: 'ran', width: 320 });
    await page.close();
  });

  test('a page of another address embeds nothing of the server', async () => {
    const page = await context.newPage();
    const seen = answersTo(page, stack.url);
    await page.goto(other.url);
    await expectNothingLoads(page, seen);
    await page.close();
  });

  test('a page opened from a file embeds nothing of the server', async () => {
    const folder = tempDir('vireon-xorigin-page-');
    const file = path.join(folder, 'page.html');
    writeFile(file, otherSitePage(stack.url, tree));
    const page = await context.newPage();
    const seen = answersTo(page, stack.url);
    await page.goto('file://' + file);
    await expectNothingLoads(page, seen);
    await page.close();
  });

  test('a link from another site still opens the file', async () => {
    const page = await context.newPage();
    await page.goto(other.url);
    const [answer] = await Promise.all([page.waitForNavigation(), page.click('#link')]);
    assert.equal(answer.status(), 200);
    assert.equal(answer.headers()['content-type'], 'image/png');
    assert.ok(page.url().startsWith(stack.url));
    await page.close();
  });

  test('a form sent from another site is refused', async () => {
    const page = await context.newPage();
    await page.goto(other.url);
    const [answer] = await Promise.all([page.waitForNavigation(), page.evaluate(() => document.getElementById('form').submit())]);
    assert.equal(answer.status(), 403);
    await page.close();
  });
});

// SPDX-License-Identifier: GPL-3.0-or-later
// Search results beyond names: pictures, films and songs of a result page in
// the viewer, and the words inside documents when the page asks the search
// application for them ("Search inside files"). The answers to content
// searches are the real server's name answers with what an application that
// reads documents adds (a snippet with marks, "content"), so the page is
// tried on both kinds of application.

import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { SHOTS, drawnPng, launchBrowser, newContext, startStack, stopStack, tempDir, writeFile } from './harness.mjs';

async function makeTree(browser) {
  const tree = tempDir('vireon-results-');
  for (const [i, name] of ['trip-beach.png', 'trip-harbour.png', 'trip-sunset.png'].entries()) {
    writeFile(path.join(tree, 'photos', name), await drawnPng(browser, i));
  }
  writeFile(path.join(tree, 'notes', 'trip-plan.txt'), 'Pack the sun hat.\n');
  writeFile(path.join(tree, 'notes', 'trip-budget.csv'), 'day,cost\n');
  return tree;
}

async function settled(page) {
  await page.waitForFunction(() => !document.body.classList.contains('busy') &&
    document.getElementById('summary').textContent !== '');
}

function viewParam(page) {
  return new URLSearchParams(new URL(page.url()).hash.slice(1)).get('view');
}

// What a document-reading application adds to each result: a snippet around
// the match. An emoji before the match makes UTF-16 offsets differ from code
// point offsets; markup in a document stays text.
function snippetFor(name) {
  const snippet = `🌞 <b>Day</b> one of the trip: ${name} – sun hat, trip budget`;
  const marks = [...snippet.matchAll(/trip/g)].map((m) => [m.index, 4]);
  return { snippet, marks };
}

// Words as a document-reading application finds them in these files, for
// the screenshot; pictures have none.
const DOCUMENT_WORDS = {
  'trip-plan.txt': 'Pack the sun hat and towels for the trip to the coast; the trip starts on Monday at eight.',
  'trip-budget.csv': 'day,cost … ferry for the trip,42 … hotel,180 … trip total,310',
};

function documentSnippet(name) {
  const snippet = DOCUMENT_WORDS[name];
  return snippet ? { snippet, marks: [...snippet.matchAll(/trip/g)].map((m) => [m.index, 4]) } : {};
}

function isContentSearch(url) {
  return url.pathname === '/find' && url.searchParams.get('content') === 'on';
}

// Answers "/find" with content=on as an application that does (or does not)
// read documents would: the server's own name answer, with snippets added.
async function answerContentSearches(page, reads, snippets = snippetFor) {
  const asked = [];
  await page.route(isContentSearch, async (route) => {
    const url = new URL(route.request().url());
    asked.push(url.search);
    url.searchParams.delete('content');
    const response = await route.fetch({ url: url.toString() });
    const doc = await response.json();
    doc.content = reads;
    if (reads) for (const item of doc.results) Object.assign(item, snippets(item.file));
    await route.fulfill({ response, json: doc });
  });
  return asked;
}

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { if (browser) await browser.close(); });

describe('search results', () => {
  let stack, context, tree;

  before(async () => {
    tree = await makeTree(browser);
    stack = await startStack(tree);
    context = await stack.signIn(await newContext(browser));
  });

  after(() => stopStack({ context, stack, tree }));

  test('pictures found open in the viewer, step by key and close with Escape', async () => {
    const page = await context.newPage();
    try {
      await page.goto(stack.url + '#term=trip&sort=name');
      await settled(page);
      // A text file still opens in a tab of its own.
      const plan = page.getByRole('link', { name: 'trip-plan.txt', exact: true });
      assert.equal(await plan.getAttribute('target'), '_blank');

      await page.getByRole('link', { name: 'trip-beach.png', exact: true }).click();
      await page.waitForSelector('#viewer:not([hidden])');
      assert.equal(await page.textContent('#viewer-name'), 'trip-beach.png');
      assert.equal(await page.textContent('#viewer-position'), '1 of 3', 'the pictures of the page, not its other files');
      assert.match(viewParam(page), /[\\/]photos[\\/]trip-beach\.png$/);
      await page.waitForFunction(() => document.querySelector('#viewer-stage img')?.naturalWidth === 320);
      assert.match(await page.getAttribute('#viewer-download', 'href'), /^\/download\?file=[^&]*trip-beach\.png/);

      await page.keyboard.press('ArrowRight');
      assert.equal(await page.textContent('#viewer-name'), 'trip-harbour.png');
      assert.match(viewParam(page), /trip-harbour\.png$/);

      // Reloading opens the same picture again.
      await page.reload();
      await page.waitForSelector('#viewer:not([hidden])');
      assert.equal(await page.textContent('#viewer-name'), 'trip-harbour.png');

      await page.keyboard.press('Escape');
      await page.waitForSelector('#viewer', { state: 'hidden' });
      assert.equal(viewParam(page), null);
      assert.equal(new URLSearchParams(new URL(page.url()).hash.slice(1)).get('term'), 'trip');
      assert.ok(await page.locator('#rows tr').count() >= 5, 'the results stay');
    } finally {
      await page.close();
    }
  });

  test('"Search inside files" is kept in the URL and shows snippets with the matched words marked', async () => {
    const page = await context.newPage();
    const asked = await answerContentSearches(page, true);
    try {
      await page.goto(stack.url + '#term=trip');
      await settled(page);
      assert.equal(await page.isChecked('#content'), false);
      assert.equal(await page.locator('.snippet').count(), 0, 'a name search shows no snippets');

      await page.getByRole('switch', { name: 'Search inside files' }).check();
      await page.waitForSelector('.snippet');
      await settled(page);
      assert.equal(asked.length, 1);
      assert.match(asked[0], /[?&]term=trip&.*content=on/);
      assert.equal(new URLSearchParams(new URL(page.url()).hash.slice(1)).get('content'), 'on');

      const snippet = page.locator('#rows tr', { has: page.getByRole('link', { name: 'trip-plan.txt', exact: true }) })
        .locator('.snippet');
      assert.equal(await snippet.textContent(), snippetFor('trip-plan.txt').snippet);
      assert.deepEqual(await snippet.locator('mark').allTextContents(), ['trip', 'trip', 'trip']);
      assert.equal(await snippet.locator('b').count(), 0, 'a snippet is text, never markup');
      assert.equal(await page.locator('#note').isHidden(), true);

      // Reloading keeps the switch on.
      await page.unroute(isContentSearch);
      await answerContentSearches(page, true, documentSnippet);
      await page.reload();
      await page.waitForSelector('.snippet');
      await settled(page);
      assert.equal(await page.isChecked('#content'), true);
      await page.screenshot({ path: path.join(SHOTS, 'search-inside.png') });
    } finally {
      await page.close();
    }
  });

  test('an application that cannot search inside files gets its name results shown with a note', async () => {
    const page = await context.newPage();
    await answerContentSearches(page, false);
    try {
      await page.goto(stack.url + '#term=trip&content=on');
      await settled(page);
      assert.equal(await page.isChecked('#content'), true);
      assert.equal(await page.textContent('#note'), 'Quarnel cannot search inside files: these results match names only.');
      assert.ok(await page.locator('#rows tr').count() >= 5, 'the name results show');
      assert.equal(await page.locator('.snippet').count(), 0);
    } finally {
      await page.close();
    }
  });
});

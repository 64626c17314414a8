// The search page: reads the query from the form or from the page's URL (the
// part after "#", so a search can be bookmarked and Back/Forward work), asks
// "/find" for JSON, and builds the result table from it. Every text that comes
// from a result goes into the page as text (textContent), never as markup.
'use strict';

(function () {
  // How long the server may wait for the search application's answer (ms).
  const FIND_TIMEOUT_MS = 5000;
  // Pause after the last keystroke before a search is sent while typing.
  const TYPING_PAUSE_MS = 350;
  // "/find" answers 404 while the search application is starting (the server
  // starts it on the first search); the page asks again this often.
  const START_RETRIES = 5;
  const START_RETRY_DELAY_MS = 2000;
  const DOWNLOAD_PREFIX = '/download?file=';
  const FLAGS = ['anyword', 'wholewords', 'casesensitive'];
  // Files the browser shows itself, by extension (the server's types). They
  // open through "&inline=1", which the server answers in a sandbox of their
  // own, so nothing in them runs with this page.
  const VIEWABLE = new Set(['png', 'jpg', 'jpeg', 'gif', 'webp', 'avif', 'bmp', 'svg', 'ico',
    'pdf', 'txt', 'md', 'csv', 'json', 'xml', 'html', 'htm',
    'mp3', 'm4a', 'ogg', 'oga', 'opus', 'wav', 'flac', 'mp4', 'm4v', 'webm', 'ogv', 'mov', 'mkv']);
  // Images that get a small preview beside their name.
  const PREVIEWED = new Set(['png', 'jpg', 'jpeg', 'gif', 'webp', 'avif', 'bmp', 'svg', 'ico']);

  const byId = (id) => document.getElementById(id);
  const form = byId('search');
  const termInput = byId('term');
  const filterInput = byId('filter');
  const countSelect = byId('count');
  const options = byId('options');
  const statusBox = byId('status');
  const problemBox = byId('problem');
  const problemText = byId('problemtext');
  const retryButton = byId('retry');
  const resultsBox = byId('results');
  const summary = byId('summary');
  const note = byId('note');
  const table = byId('table');
  const rowsBody = byId('rows');
  const pager = byId('pager');

  // ---- the query: form, page URL and "/find" parameters --------------------

  function emptyQuery() {
    return { term: '', filter: '', anyword: false, wholewords: false, casesensitive: false,
             kind: 'both', count: '', from: 0 };
  }

  function queryFromHash(hash) {
    const p = new URLSearchParams(hash.replace(/^#/, ''));
    const q = emptyQuery();
    q.term = p.get('term') || '';
    q.filter = p.get('filter') || '';
    for (const f of FLAGS) q[f] = p.get(f) === 'on';
    const files = p.get('includefiles') === 'on';
    const folders = p.get('includedirs') === 'on';
    q.kind = files && !folders ? 'files' : folders && !files ? 'folders' : 'both';
    const count = p.get('count') || '';
    q.count = /^[1-9][0-9]{0,3}$/.test(count) ? count : '';
    const from = Number(p.get('from'));
    q.from = Number.isSafeInteger(from) && from > 0 ? from : 0;
    return q;
  }

  // The page URL's "#..." for a query; only what differs from the defaults.
  function hashOf(q) {
    const p = new URLSearchParams();
    if (q.term) p.set('term', q.term);
    if (q.filter) p.set('filter', q.filter);
    for (const f of FLAGS) if (q[f]) p.set(f, 'on');
    if (q.kind === 'files') p.set('includefiles', 'on');
    if (q.kind === 'folders') p.set('includedirs', 'on');
    if (q.count) p.set('count', q.count);
    if (q.from > 0) p.set('from', String(q.from));
    const text = p.toString();
    return text ? '#' + text : '';
  }

  function findUrl(q, json) {
    const p = new URLSearchParams();
    p.set('term', q.term);
    if (q.filter) p.set('filter', q.filter);
    for (const f of FLAGS) if (q[f]) p.set(f, 'on');
    if (q.kind !== 'folders') p.set('includefiles', 'on');
    if (q.kind !== 'files') p.set('includedirs', 'on');
    p.set('from', String(q.from));
    if (q.count) p.set('count', q.count);
    p.set('timeout', String(FIND_TIMEOUT_MS));
    if (json) p.set('format', 'json');
    return '/find?' + p.toString();
  }

  function queryFromForm() {
    const q = emptyQuery();
    q.term = termInput.value.trim();
    q.filter = filterInput.value.trim();
    for (const f of FLAGS) q[f] = form.elements[f].checked;
    q.kind = form.elements.kind.value || 'both';
    q.count = countSelect.value;
    return q;
  }

  function showQuery(q) {
    if (termInput.value.trim() !== q.term) termInput.value = q.term;
    if (filterInput.value.trim() !== q.filter) filterInput.value = q.filter;
    for (const f of FLAGS) form.elements[f].checked = q[f];
    form.elements.kind.value = q.kind;
    if (q.count && ![...countSelect.options].some((o) => o.value === q.count)) {
      countSelect.add(new Option(q.count, q.count));
    }
    countSelect.value = q.count;
    if (q.filter || q.kind !== 'both' || q.count || FLAGS.some((f) => q[f])) options.open = true;
  }

  // ---- history --------------------------------------------------------------

  let shownHash = null;   // the query whose results are shown or on their way

  // how: "push" makes a new history entry; "live" (typing) makes one for the
  // first search after a finished one and then replaces it, so Back skips the
  // half-typed words; "none" leaves the history alone (Back/Forward, links).
  function run(q, how) {
    const hash = hashOf(q);
    const url = hash || location.pathname;
    const current = hashOf(queryFromHash(location.hash));
    const live = Boolean(history.state && history.state.live);
    if (how === 'push') {
      if (hash !== current) history.pushState({ live: false }, '', url);
      else history.replaceState({ live: false }, '', url);
    } else if (how === 'live') {
      if (hash !== current && !live) history.pushState({ live: true }, '', url);
      else history.replaceState({ live: true }, '', url);
    }
    shownHash = hash;
    if (!q.term && !q.filter) {
      cancel();
      clearResults();
      return;
    }
    search(q);
  }

  function onLocationChange() {
    const q = queryFromHash(location.hash);
    if (hashOf(q) === shownHash) return;
    clearTimeout(typingTimer);
    showQuery(q);
    run(q, 'none');
  }

  // ---- searching ------------------------------------------------------------

  let generation = 0;          // the newest search; older answers are dropped
  let controller = null;       // aborts the running search's requests and waits
  let lastQuery = null;
  let learnedPageSize = 0;     // the server's page size when the page asks for none
  let focusResults = false;    // move the focus to the results once shown (paging)

  function cancel() {
    generation++;
    if (controller) controller.abort();
    controller = null;
    setBusy(false);
  }

  function wait(ms, signal) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(resolve, ms);
      signal.addEventListener('abort', () => {
        clearTimeout(timer);
        reject(new DOMException('Aborted', 'AbortError'));
      }, { once: true });
    });
  }

  class SearchProblem extends Error {}

  async function search(q) {
    cancel();
    const mine = generation;
    controller = new AbortController();
    const signal = controller.signal;
    lastQuery = q;
    hideProblem();
    setBusy(true, 'Searching…');
    try {
      let answer;
      for (let attempt = 1; ; attempt++) {
        answer = await fetch(findUrl(q, true), { signal, cache: 'no-store' });
        if (answer.status !== 404) break;
        if (attempt > START_RETRIES) {
          throw new SearchProblem('The search application does not answer. Make sure Quarnel is ' +
            'installed and can run on this computer, then try again.');
        }
        setBusy(true, `The search application is starting. Trying again in ${START_RETRY_DELAY_MS / 1000} ` +
          `seconds (${attempt} of ${START_RETRIES})…`);
        await wait(START_RETRY_DELAY_MS, signal);
        setBusy(true, 'Searching…');
      }
      if (!answer.ok) {
        const reason = [answer.status, answer.statusText].filter(Boolean).join(' ');
        throw new SearchProblem(`The search failed: the server answered ${reason}.`);
      }
      const doc = readAnswer(await answer.text());
      let links = null;
      if (doc.results.length > 0 && !doc.results.every(isFolder)) links = await downloadLinks(q, signal);
      if (mine !== generation) return;
      render(q, doc, links);
      if (typeof doc.error === 'string' && doc.error) {
        showProblem('The search application reported a problem: ' + doc.error, false);
      }
    } catch (e) {
      if (mine !== generation || (e && e.name === 'AbortError')) return;
      if (e instanceof SearchProblem) showProblem(e.message, true);
      else showProblem('The server did not answer the search. Check that Vireon is running, then try again.', true);
      clearResults(true);
    } finally {
      if (mine === generation) {
        controller = null;
        setBusy(false);
      }
    }
  }

  function readAnswer(text) {
    let doc;
    try {
      doc = JSON.parse(text);
    } catch (e) {
      throw new SearchProblem('The search failed: the server\'s answer could not be read.');
    }
    if (!doc || typeof doc !== 'object' || !Array.isArray(doc.results)) {
      throw new SearchProblem('The search failed: the server\'s answer holds no results.');
    }
    doc.results = doc.results.filter((item) => item && typeof item === 'object');
    return doc;
  }

  // The server decides whether files may be downloaded: its HTML answer links
  // each result to "/download" only then. The links are read from an inert
  // parsed copy of that answer; none of it is put into the page.
  // Gives { byPath: Map(path -> link), inOrder: [link...], undecodable },
  // { off: true } when the server offers no downloads, or { failed: true }.
  async function downloadLinks(q, signal) {
    let html;
    try {
      const answer = await fetch(findUrl(q, false), { signal, cache: 'no-store' });
      if (!answer.ok) return { failed: true };
      html = await answer.text();
    } catch (e) {
      if (e && e.name === 'AbortError') throw e;
      return { failed: true };
    }
    const doc = new DOMParser().parseFromString(html, 'text/html');
    const links = { byPath: new Map(), inOrder: [], undecodable: false };
    for (const a of doc.querySelectorAll('a[href]')) {
      const href = a.getAttribute('href');
      if (!href.startsWith(DOWNLOAD_PREFIX)) continue;
      links.inOrder.push(href);
      const path = decodeFormValue(href.slice(DOWNLOAD_PREFIX.length));
      if (path === null) links.undecodable = true;
      else links.byPath.set(path, href);
    }
    return links.inOrder.length ? links : { off: true };
  }

  function decodeFormValue(value) {
    try {
      return decodeURIComponent(value.replace(/\+/g, ' '));
    } catch (e) {
      return null;  // bytes that are not UTF-8 (another code page)
    }
  }

  // ---- showing results -------------------------------------------------------

  function text(value) {
    if (typeof value === 'string') return value;
    if (value === null || value === undefined) return '';
    return String(value);
  }

  // The search application marks folders; the server passes the member on.
  function isFolder(item) {
    return item.IsFolder === true;
  }

  function setBusy(on, message) {
    document.body.classList.toggle('busy', on);
    resultsBox.setAttribute('aria-busy', on ? 'true' : 'false');
    statusBox.textContent = on ? message : '';
    statusBox.classList.toggle('active', on);
  }

  function showProblem(message, canRetry) {
    problemText.textContent = message;
    retryButton.hidden = !canRetry;
    problemBox.hidden = false;
  }

  function hideProblem() {
    problemBox.hidden = true;
    problemText.textContent = '';
  }

  function clearResults(keepProblem) {
    if (!keepProblem) hideProblem();
    summary.textContent = '';
    showNote('');
    rowsBody.replaceChildren();
    table.hidden = true;
    pager.replaceChildren();
    pager.hidden = true;
  }

  function render(q, doc, links) {
    const items = doc.results;
    const n = items.length;
    const countNumber = Number(doc.count);
    const total = typeof doc.count === 'number' && Number.isSafeInteger(countNumber) && countNumber >= 0
      ? countNumber : null;

    if (!q.count && total !== null && n > 0 && q.from + n < total) learnedPageSize = n;
    const size = q.count ? Number(q.count) : (learnedPageSize || Math.max(n, 1));

    summary.replaceChildren();
    if (n === 0) {
      if (q.from > 0 && total) {
        summary.append(`Total results: ${total.toLocaleString()}. This page is past the last one. `);
        summary.append(pageLink(q, 0, 'Go to the first page'));
      } else {
        summary.textContent = 'Nothing found.';
      }
    } else {
      const totalText = total !== null ? total.toLocaleString() : text(doc.count);
      summary.append('Total results: ', strong(totalText), ', showing ',
        strong((q.from + 1).toLocaleString()), ' to ', strong((q.from + n).toLocaleString()));
    }

    if (links && links.off) showNote('Downloads are switched off on this server.');
    else if (links && links.failed) showNote('Download links could not be loaded. Search again to get them.');
    else showNote('');

    const rows = items.map((item, i) => resultRow(item, linkFor(item, i, n, links)));
    rowsBody.replaceChildren(...rows);
    table.hidden = n === 0;
    renderPager(q, n, total, size);

    if (focusResults) {
      focusResults = false;
      resultsBox.focus({ preventScroll: true });
      resultsBox.scrollIntoView({ block: 'start' });
    }
  }

  function showNote(message) {
    note.textContent = message;
    note.hidden = !message;
  }

  function linkFor(item, index, n, links) {
    if (!links || !links.byPath || isFolder(item)) return null;
    const path = text(item.dir) + text(item.file);
    const byPath = links.byPath.get(path);
    if (byPath) return byPath;
    // Names in another code page than UTF-8 cannot be compared; the rows then
    // follow the same order in both answers.
    if (links.undecodable && links.inOrder.length === n) return links.inOrder[index];
    return null;
  }

  function strong(content) {
    const el = document.createElement('strong');
    el.textContent = content;
    return el;
  }

  function cell(label, className) {
    const td = document.createElement('td');
    td.dataset.label = label;
    if (className) td.className = className;
    return td;
  }

  function resultRow(item, link) {
    const tr = document.createElement('tr');
    const folder = isFolder(item);
    if (folder) tr.className = 'folder';
    const name = text(item.file) || text(item.dir);

    const nameCell = cell('Name', 'name');
    if (folder) {
      const badge = document.createElement('span');
      badge.className = 'badge';
      badge.textContent = 'Folder';
      nameCell.append(badge, ' ');
    }
    const ext = extensionOf(name);
    if (link && PREVIEWED.has(ext)) nameCell.append(preview(link));
    if (link && VIEWABLE.has(ext)) {
      nameCell.append(viewLink(link, name), ' ', downloadLink(link, name, 'Download'));
    } else if (link) {
      nameCell.append(downloadLink(link, name, name));
    } else {
      const span = document.createElement('span');
      span.textContent = name;
      nameCell.append(span);
    }

    const dirCell = cell('Folder', 'dir');
    dirCell.textContent = text(item.dir);

    const sizeCell = cell('Size', 'num');
    if (!folder) {
      sizeCell.textContent = text(item.sizestr);
      if (typeof item.size === 'number') sizeCell.title = item.size.toLocaleString() + ' bytes';
    }

    const timeCell = cell('Last write time', 'time');
    timeCell.textContent = text(item.timestr);

    tr.append(nameCell, dirCell, sizeCell, timeCell);
    return tr;
  }

  function extensionOf(name) {
    const dot = name.lastIndexOf('.');
    return dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
  }

  function inline(link) {
    return link + '&inline=1';
  }

  // Opens the file in a tab of its own; the search stays where it is.
  function viewLink(link, name) {
    const a = document.createElement('a');
    a.setAttribute('href', inline(link));
    a.target = '_blank';
    a.rel = 'noopener';
    a.className = 'view';
    a.textContent = name;
    a.title = 'Open ' + name;
    return a;
  }

  function downloadLink(link, name, label) {
    const a = document.createElement('a');
    a.setAttribute('href', link);
    a.setAttribute('download', '');
    a.textContent = label;
    a.title = 'Download ' + name;
    // Beside a name that opens the file, a short action with a full name for
    // screen readers.
    a.className = label === name ? 'download' : 'download action';
    if (label !== name) a.setAttribute('aria-label', 'Download ' + name);
    return a;
  }

  // Loaded only when the row comes near the screen, at a fixed small size so
  // that the rows do not jump while images arrive.
  function preview(link) {
    const img = document.createElement('img');
    img.className = 'preview';
    img.loading = 'lazy';
    img.decoding = 'async';
    img.width = 48;
    img.height = 48;
    img.alt = '';
    img.src = inline(link);
    return img;
  }

  function pageLink(q, from, label, rel) {
    const a = document.createElement('a');
    a.href = hashOf({ ...q, from }) || '#';
    a.textContent = label;
    if (rel) a.rel = rel;
    return a;
  }

  function renderPager(q, n, total, size) {
    pager.replaceChildren();
    const hasPrev = q.from > 0;
    const hasNext = total !== null ? q.from + n < total : n >= size;
    if (!hasPrev && !hasNext) {
      pager.hidden = true;
      return;
    }
    const list = document.createElement('ul');
    const item = (content) => {
      const li = document.createElement('li');
      li.append(content);
      list.append(li);
    };
    const inactive = (label, className) => {
      const span = document.createElement('span');
      span.className = className;
      span.textContent = label;
      return span;
    };

    item(hasPrev ? pageLink(q, Math.max(0, q.from - size), '‹ Previous', 'prev')
                 : inactive('‹ Previous', 'off'));
    if (total !== null) {
      const pages = Math.ceil(total / size);
      const currentPage = Math.floor(q.from / size);
      const shown = new Set([0, pages - 1]);
      for (let p = currentPage - 2; p <= currentPage + 2; p++) if (p >= 0 && p < pages) shown.add(p);
      let previous = -1;
      for (const p of [...shown].sort((a, b) => a - b)) {
        if (p > previous + 1) item(inactive('…', 'gap'));
        if (p === currentPage && q.from === p * size) {
          const span = inactive(String(p + 1), 'current');
          span.setAttribute('aria-current', 'page');
          item(span);
        } else {
          const a = pageLink(q, p * size, String(p + 1));
          a.setAttribute('aria-label', 'Page ' + (p + 1));
          item(a);
        }
        previous = p;
      }
    }
    item(hasNext ? pageLink(q, q.from + n, 'Next ›', 'next') : inactive('Next ›', 'off'));
    pager.append(list);
    pager.hidden = false;
  }

  // ---- events ----------------------------------------------------------------

  let typingTimer = 0;

  function searchSoon() {
    clearTimeout(typingTimer);
    typingTimer = setTimeout(() => run(queryFromForm(), 'live'), TYPING_PAUSE_MS);
  }

  form.addEventListener('submit', (event) => {
    event.preventDefault();
    clearTimeout(typingTimer);
    run(queryFromForm(), 'push');
  });
  termInput.addEventListener('input', searchSoon);
  filterInput.addEventListener('input', searchSoon);
  form.addEventListener('change', (event) => {
    if (event.target === termInput || event.target === filterInput) return;
    clearTimeout(typingTimer);
    run(queryFromForm(), 'push');
  });
  retryButton.addEventListener('click', () => {
    if (lastQuery) search(lastQuery);
  });
  pager.addEventListener('click', (event) => {
    if (event.target.closest('a')) focusResults = true;
  });
  window.addEventListener('popstate', onLocationChange);
  window.addEventListener('hashchange', onLocationChange);

  const initial = queryFromHash(location.hash);
  showQuery(initial);
  if (initial.term || initial.filter) run(initial, 'none');
  else {
    shownHash = '';
    termInput.focus();
  }
})();

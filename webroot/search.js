// The search page: reads the query from the form or from the page's URL (the
// part after "#", so a search can be bookmarked and Back/Forward work), asks
// "/find" once for JSON with download links, and builds the result table from
// it. Every text that comes from a result goes into the page as text nodes,
// never as markup.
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
  // Orders the search application may apply; it may also ignore them, so the
  // page never says the results are in one.
  const SORTS = new Set(['name', 'size', 'date']);
  const LAYOUTS = new Set(['list', 'grid']);
  // A folder shows as a grid when more than this share of its files are pictures.
  const GRID_SHARE = 0.5;
  const THUMB_PREFIX = '/thumb?file=';
  const TILE_THUMB_PX = 256;
  const ROW_THUMB_PX = 96;
  // One-tap type filters: each sets the name filter (and files only).
  const TYPES = {
    documents: '*.pdf;*.doc;*.docx;*.odt;*.rtf;*.txt;*.md;*.xls;*.xlsx;*.ods;*.csv;*.ppt;*.pptx;*.odp',
    images: '*.jpg;*.jpeg;*.png;*.gif;*.webp;*.avif;*.heic;*.bmp;*.svg;*.tif;*.tiff',
    video: '*.mp4;*.m4v;*.mkv;*.webm;*.mov;*.avi;*.wmv;*.ogv',
    music: '*.mp3;*.m4a;*.flac;*.ogg;*.oga;*.opus;*.wav;*.aac;*.wma',
  };
  // The icon of a file, by extension.
  const KIND_OF = new Map();
  for (const [kind, list] of Object.entries({
    image: 'jpg jpeg png gif webp avif heic bmp svg tif tiff ico',
    video: 'mp4 m4v mkv webm mov avi wmv ogv',
    audio: 'mp3 m4a flac ogg oga opus wav aac wma',
    pdf: 'pdf',
    doc: 'doc docx odt rtf txt md xls xlsx ods csv ppt pptx odp html htm json xml',
    archive: 'zip 7z rar tar gz tgz bz2 xz deb iso',
  })) for (const ext of list.split(' ')) KIND_OF.set(ext, kind);
  // Files the browser shows itself, by extension (the server's types). They
  // open through "&inline=1", which the server answers in a sandbox of their
  // own, so nothing in them runs with this page.
  const VIEWABLE = new Set(['png', 'jpg', 'jpeg', 'gif', 'webp', 'avif', 'bmp', 'svg', 'ico',
    'pdf', 'txt', 'md', 'csv', 'json', 'xml', 'html', 'htm',
    'mp3', 'm4a', 'ogg', 'oga', 'opus', 'wav', 'flac', 'mp4', 'm4v', 'webm', 'ogv', 'mov', 'mkv']);
  // Images that get a small preview beside their name.
  const PREVIEWED = new Set(['png', 'jpg', 'jpeg', 'gif', 'webp', 'avif', 'bmp', 'svg', 'ico']);

  const texts = window.vireonTexts;
  const t = texts.t;
  const byId = (id) => document.getElementById(id);
  const form = byId('search');
  const termInput = byId('term');
  const filterInput = byId('filter');
  const countSelect = byId('count');
  const sortSelect = byId('sort');
  const contentSwitch = byId('content');
  const chips = [...document.querySelectorAll('#types [data-type]')];
  const bar = byId('bar');
  const scopeLine = byId('scope');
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
             kind: 'both', count: '', from: 0, sort: '', within: '', dir: '', layout: '', view: '', content: false };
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
    const sort = p.get('sort') || '';
    q.sort = SORTS.has(sort) ? sort : '';
    q.within = p.get('in') || '';
    q.dir = p.get('dir') || '';
    const layout = p.get('layout') || '';
    q.layout = LAYOUTS.has(layout) ? layout : '';
    q.view = p.get('view') || '';
    q.content = p.get('content') === 'on';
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
    if (q.sort) p.set('sort', q.sort);
    if (q.within) p.set('in', q.within);
    if (q.dir) p.set('dir', q.dir);
    if (q.layout) p.set('layout', q.layout);
    if (q.from > 0) p.set('from', String(q.from));
    if (q.content) p.set('content', 'on');
    if (q.view) p.set('view', q.view);
    const text = p.toString();
    return text ? '#' + text : '';
  }

  function findUrl(q) {
    const p = new URLSearchParams();
    p.set('term', q.term);
    if (q.filter) p.set('filter', q.filter);
    for (const f of FLAGS) if (q[f]) p.set(f, 'on');
    if (q.kind !== 'folders') p.set('includefiles', 'on');
    if (q.kind !== 'files') p.set('includedirs', 'on');
    p.set('from', String(q.from));
    if (q.count) p.set('count', q.count);
    if (q.sort) p.set('sort', q.sort);
    if (q.within) p.set('in', q.within);
    // Words inside documents instead of names, where the search application can.
    if (q.content) p.set('content', 'on');
    p.set('timeout', String(FIND_TIMEOUT_MS));
    p.set('format', 'json');
    // Whether downloads are on, and each file's link, in the same answer.
    p.set('links', 'on');
    return '/find?' + p.toString();
  }

  function queryFromForm() {
    const q = emptyQuery();
    q.term = termInput.value.trim();
    q.filter = filterInput.value.trim();
    for (const f of FLAGS) q[f] = form.elements[f].checked;
    q.kind = form.elements.kind.value || 'both';
    q.count = countSelect.value;
    q.sort = sortSelect.value;
    q.content = contentSwitch.checked;
    // Typed words inside an open folder search below it; the folder's own
    // controls (order, options) keep it open.
    if (!q.term && !q.filter && !shownWithin) {
      q.dir = shownDir;
      q.layout = shownLayout;
    } else {
      q.within = shownWithin || withSeparator(shownDir);
    }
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
    sortSelect.value = q.sort;
    contentSwitch.checked = q.content;
    shownWithin = q.within;
    showChips(q);
    // A type chip shows its own filter; other choices open the options.
    const chipped = typeOf(q) !== '';
    if ((!chipped && (q.filter || q.kind !== 'both')) || q.count || FLAGS.some((f) => q[f])) options.open = true;
  }

  // The chip that matches the query: a type's filter for files, or folders only.
  function typeOf(q) {
    if (q.kind === 'folders' && !q.filter) return 'folders';
    for (const [type, filter] of Object.entries(TYPES)) if (q.filter === filter && q.kind !== 'folders') return type;
    return '';
  }

  function showChips(q) {
    const current = typeOf(q);
    for (const chip of chips) chip.setAttribute('aria-pressed', String(chip.dataset.type === current));
  }

  // A second tap on the chip in force goes back to every kind of entry.
  function withType(q, type) {
    const next = { ...q, from: 0 };
    if (typeOf(q) === type) return { ...next, filter: '', kind: 'both' };
    if (type === 'folders') return { ...next, filter: '', kind: 'folders' };
    return { ...next, filter: TYPES[type], kind: 'files' };
  }

  // ---- history --------------------------------------------------------------

  let shownHash = null;   // the query whose results are shown or on their way
  let shownWithin = '';   // the folder searched in, if any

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
    shownWithin = q.within;
    shownDir = q.dir;
    shownLayout = q.layout;
    showChips(q);
    if (isFolderView(q)) browse(q);
    else search(q);
  }

  function isFolderView(q) {
    return !q.term && !q.filter && !q.within;
  }

  function onLocationChange() {
    const q = queryFromHash(location.hash);
    if (hashOf(q) === shownHash) return;
    clearTimeout(typingTimer);
    // Another file of the folder shown: the viewer alone changes.
    if (gallery && gallery.key === hashOf({ ...q, view: '' }) && !controller) {
      shownHash = hashOf(q);
      showViewer(q, true);
      return;
    }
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
    setBusy(true, t('searching'));
    try {
      let answer;
      for (let attempt = 1; ; attempt++) {
        answer = await fetch(findUrl(q), { signal, cache: 'no-store' });
        if (answer.status !== 404) break;
        const missing = await notInstalled(answer);
        if (missing) throw new SearchProblem(missing);
        if (attempt > START_RETRIES) {
          throw new SearchProblem(t('quarnelSilent'));
        }
        setBusy(true, t('quarnelStarting', START_RETRY_DELAY_MS / 1000, attempt, START_RETRIES));
        await wait(START_RETRY_DELAY_MS, signal);
        setBusy(true, t('searching'));
      }
      // Signed out meanwhile (this device was removed).
      if (answer.status === 401) {
        location.assign('/signin.html');
        return;
      }
      if (!answer.ok) {
        const reason = [answer.status, answer.statusText].filter(Boolean).join(' ');
        throw new SearchProblem(t('searchFailedStatus', reason));
      }
      const doc = readAnswer(await answer.text());
      await rootsLearned;
      if (mine !== generation) return;
      render(q, doc);
      showViewer(q, false);
      if (typeof doc.error === 'string' && doc.error) {
        showProblem(t('quarnelProblem', doc.error), false);
      }
    } catch (e) {
      if (mine !== generation || (e && e.name === 'AbortError')) return;
      if (e instanceof SearchProblem) showProblem(e.message, true);
      else showProblem(t('searchNoAnswer'), true);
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
      throw new SearchProblem(t('searchFailedUnreadable'));
    }
    if (!doc || typeof doc !== 'object' || !Array.isArray(doc.results)) {
      throw new SearchProblem(t('searchFailedNoResults'));
    }
    doc.results = doc.results.filter((item) => item && typeof item === 'object');
    return doc;
  }

  // A 404 that names the search application as not installed: what to do
  // about it. Any other 404 means it is starting (null).
  async function notInstalled(answer) {
    if (!(answer.headers.get('Content-Type') || '').startsWith('application/json')) return null;
    let doc;
    try {
      doc = JSON.parse(await answer.text());
    } catch (e) {
      return null;
    }
    if (!doc || doc.code !== 'notinstalled') return null;
    const where = text(doc.serverdir) ? t('notInstalledWhere', text(doc.serverdir)) : '';
    const config = text(doc.config) ? t('notInstalledConfig', text(doc.config)) : '';
    return t('notInstalled', where, config);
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
    scopeLine.replaceChildren();
    scopeLine.hidden = true;
    showNote('');
    rowsBody.replaceChildren();
    table.hidden = true;
    clearFolder();
    pager.replaceChildren();
    pager.hidden = true;
  }

  function render(q, doc) {
    const items = doc.results;
    const n = items.length;
    const countNumber = Number(doc.count);
    const total = typeof doc.count === 'number' && Number.isSafeInteger(countNumber) && countNumber >= 0
      ? countNumber : null;

    if (!q.count && total !== null && n > 0 && q.from + n < total) learnedPageSize = n;
    const size = q.count ? Number(q.count) : (learnedPageSize || Math.max(n, 1));

    clearFolder();
    summary.replaceChildren();
    if (n === 0) {
      if (q.from > 0 && total) {
        summary.append(t('pastLastPage', texts.number(total)));
        summary.append(pageLink(q, 0, t('firstPage')));
      } else {
        summary.textContent = t('nothingFound');
      }
    } else {
      const totalText = total !== null ? texts.number(total) : text(doc.count);
      summary.append(...texts.nodes('totalShowing', strong(totalText),
        strong(texts.number(q.from + 1)), strong(texts.number(q.from + n))));
    }

    showNote(resultNote(q, doc));
    const base = baseFolder(q, items);
    showScope(q, base);
    const marker = highlighter(q);
    const now = Date.now();
    rowsBody.replaceChildren(...items.map((item) => resultRow(q, item, linkOf(item), marker, now)));
    gallery = { key: hashOf({ ...q, view: '' }), q, media: items.map(resultMedia).filter(Boolean) };
    table.hidden = n === 0;
    renderPager(q, n, total, size);

    if (focusResults) {
      focusResults = false;
      resultsBox.focus({ preventScroll: true });
      resultsBox.scrollIntoView({ block: 'start' });
    }
  }

  // What the page says about the answer as a whole.
  function resultNote(q, doc) {
    const notes = [];
    // An application that cannot search inside documents answers by names.
    if (q.content && doc.content !== true) notes.push(t('noContentSearch'));
    if (doc.download === false) notes.push(t('downloadsOff'));
    return notes.join(' ');
  }

  function showNote(message) {
    note.textContent = message;
    note.hidden = !message;
  }

  // The server's link of a file, while downloads are on.
  function linkOf(item) {
    if (isFolder(item) || typeof item.filelink !== 'string') return null;
    return item.filelink.startsWith(DOWNLOAD_PREFIX) ? item.filelink : null;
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

  // ---- paths -----------------------------------------------------------------

  const SEPARATORS = /[\\/]$/;

  function lastSeparator(path) {
    return Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  }

  function withSeparator(folder) {
    if (!folder || SEPARATORS.test(folder)) return folder;
    return folder + (folder.includes('\\') && !folder.includes('/') ? '\\' : '/');
  }

  function folderOf(item) {
    return isFolder(item) ? withSeparator(text(item.dir) + text(item.file)) : text(item.dir);
  }

  // The folder the results were found under: the one searched in, else the
  // deepest folder that holds every result of the page.
  function baseFolder(q, items) {
    if (q.within) return withSeparator(q.within);
    let base = null;
    for (const item of items) {
      const dir = text(item.dir);
      if (base === null) base = dir;
      let same = 0;
      while (same < base.length && same < dir.length && base[same] === dir[same]) same++;
      base = base.slice(0, lastSeparator(base.slice(0, same)) + 1);
    }
    return base || '';
  }

  function searchInLink(q, folder, label, keepTerm) {
    const a = document.createElement('a');
    a.href = hashOf({ ...q, term: keepTerm ? q.term : '', within: folder, from: 0 }) || '#';
    a.textContent = label;
    return a;
  }

  function showScope(q, base) {
    scopeLine.replaceChildren();
    if (q.within) {
      const everywhere = document.createElement('a');
      everywhere.href = hashOf({ ...q, within: '', from: 0 }) || '#';
      everywhere.textContent = t('searchEverywhere');
      everywhere.className = 'clear';
      scopeLine.append(...texts.nodes('inFolder', strong(shownPath(q.within)), everywhere));
    } else if (base) {
      const link = searchInLink(q, base, shownPath(base), true);
      link.title = t('searchThisFolder');
      scopeLine.append(...texts.nodes('foundUnder', link));
    }
    scopeLine.hidden = scopeLine.childNodes.length === 0;
  }

  // ---- one result ---------------------------------------------------------------

  // The words of the term as the search application matches them in names:
  // phrases in quotes whole, the pieces between wildcards, no path words.
  function highlighter(q) {
    const words = [];
    for (const m of q.term.matchAll(/"([^"]*)"|(\S+)/g)) {
      const word = m[1] !== undefined ? m[1] : m[2];
      if (!word || /[\\/]/.test(word)) continue;
      for (const piece of word.split(/[*?]+/)) if (piece) words.push(piece);
    }
    if (!words.length) return null;
    words.sort((a, b) => b.length - a.length);
    const escaped = words.map((w) => w.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'));
    return new RegExp(escaped.join('|'), q.casesensitive ? 'g' : 'gi');
  }

  // The name as text nodes, its matched words in <mark>.
  function markedName(name, marker) {
    const spans = marker ? [...name.matchAll(marker)].map((m) => [m.index, m[0].length]) : [];
    return markedText(name, spans);
  }

  // value as text nodes with the [start, length] spans (string indexes,
  // ascending) in <mark>; spans that overlap an earlier one or run past the
  // end are left out.
  function markedText(value, spans) {
    const parts = [];
    let at = 0;
    for (const [start, length] of spans) {
      if (start < at || length <= 0 || start + length > value.length) continue;
      if (start > at) parts.push(document.createTextNode(value.slice(at, start)));
      const mark = document.createElement('mark');
      mark.textContent = value.slice(start, start + length);
      parts.push(mark);
      at = start + length;
    }
    if (at < value.length) parts.push(document.createTextNode(value.slice(at)));
    return parts;
  }

  // The words of a document around its match, as the search application
  // gave them, with its marks (UTF-16 offsets, as string indexes count).
  function snippetOf(item) {
    const snippet = text(item.snippet);
    if (!snippet) return null;
    const spans = (Array.isArray(item.marks) ? item.marks : [])
      .filter((m) => Array.isArray(m) && Number.isSafeInteger(m[0]) && Number.isSafeInteger(m[1]) && m[0] >= 0)
      .map((m) => [m[0], m[1]])
      .sort((a, b) => a[0] - b[0]);
    const line = document.createElement('span');
    line.className = 'snippet';
    line.append(...markedText(snippet, spans));
    return line;
  }

  const SVG = 'http://www.w3.org/2000/svg';
  const ICON_PATHS = {
    folder: ['M3 6.5A1.5 1.5 0 0 1 4.5 5H9l2 2h8.5A1.5 1.5 0 0 1 21 8.5v9a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 17.5z'],
    file: ['M6.5 2H14l5 5v13.5a1.5 1.5 0 0 1-1.5 1.5h-11A1.5 1.5 0 0 1 5 20.5v-17A1.5 1.5 0 0 1 6.5 2z'],
    image: ['M8 17l2.5-3.5 2 2.5 1.5-2 2.5 3z'],
    video: ['M10 11.5v6l5-3z'],
    audio: ['M11 10.5v5.2a2 2 0 1 0 1.2 1.8V12.5h3v-2z'],
    pdf: ['M8 12h8M8 15h8M8 18h5'],
    doc: ['M8 12h8M8 15h8M8 18h5'],
    archive: ['M11 9h2v2h-2zM11 12h2v2h-2zM11 15h2v3h-2z'],
  };

  function kindOf(item, name) {
    return isFolder(item) ? 'folder' : KIND_OF.get(extensionOf(name)) || 'other';
  }

  // A small drawing of the kind, coloured by it; not read out.
  function typeIcon(kind) {
    const svg = document.createElementNS(SVG, 'svg');
    svg.setAttribute('viewBox', '0 0 24 24');
    svg.setAttribute('aria-hidden', 'true');
    svg.setAttribute('class', 'icon k-' + kind);
    const shapes = kind === 'folder' ? ICON_PATHS.folder : [...ICON_PATHS.file, ...(ICON_PATHS[kind] || [])];
    shapes.forEach((d, i) => {
      const path = document.createElementNS(SVG, 'path');
      path.setAttribute('d', d);
      path.setAttribute('class', i === 0 ? 'shape' : 'mark');
      svg.append(path);
    });
    return svg;
  }

  function humanSize(bytes) {
    if (bytes < 1024) return bytes === 1 ? t('byteOne') : t('bytes', bytes);
    const units = ['KB', 'MB', 'GB', 'TB'];
    let value = bytes / 1024;
    let unit = 0;
    while (value >= 999.5 && unit < units.length - 1) {
      value /= 1024;
      unit++;
    }
    const shown = texts.number(value < 9.95 ? Math.round(value * 10) / 10 : Math.round(value));
    return `${shown} ${units[unit]}`;
  }

  const RELATIVE = new Intl.RelativeTimeFormat(texts.locale, { numeric: 'auto' });
  const STEPS = [['second', 60], ['minute', 60], ['hour', 24], ['day', 30], ['month', 12], ['year', Infinity]];

  // "yyyy-mm-dd hh:mm:ss", the server's local time, read on the browser's
  // clock (the two share a time zone in one home).
  function parseTime(value) {
    const m = /^(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)$/.exec(value);
    if (!m) return null;
    const date = new Date(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]);
    return Number.isNaN(date.getTime()) ? null : date;
  }

  function relativeTime(date, now) {
    let amount = (date.getTime() - now) / 1000;
    if (Math.abs(amount) < 45) return t('justNow');
    for (const [unit, size] of STEPS) {
      if (Math.abs(amount) < size || unit === 'year') return RELATIVE.format(Math.round(amount), unit);
      amount /= size;
    }
    return '';
  }

  function resultRow(q, item, link, marker, now) {
    const tr = document.createElement('tr');
    const folder = isFolder(item);
    if (folder) tr.className = 'folder';
    const name = text(item.file) || text(item.dir);
    const ext = extensionOf(name);

    const nameCell = cell(t('name'), 'name');
    if (link && PREVIEWED.has(ext)) nameCell.append(preview(link));
    else nameCell.append(typeIcon(kindOf(item, name)));
    const label = markedName(name, marker);
    // The name and its actions wrap together beside the picture.
    const words = document.createElement('span');
    words.className = 'label';
    let primary;
    if (folder) {
      primary = document.createElement('a');
      primary.href = folderHash(q, folderOf(item).replace(SEPARATORS, ''));
      primary.append(...label);
      primary.title = t('openFolder');
      const badge = document.createElement('span');
      badge.className = 'badge';
      badge.textContent = t('folder');
      words.append(primary, ' ', badge);
    } else if (isMedia(kindOf(item, name), name, link)) {
      primary = document.createElement('a');
      primary.href = hashOf({ ...q, view: resultPath(item) });
      primary.append(...label);
      words.append(primary, ' ', downloadAction(link, name));
    } else if (link && VIEWABLE.has(ext)) {
      primary = viewLink(link, name, label);
      words.append(primary, ' ', downloadAction(link, name));
    } else if (link) {
      primary = downloadLink(link, name, label);
      words.append(primary);
    } else {
      const span = document.createElement('span');
      span.append(...label);
      words.append(span);
      tr.tabIndex = -1;  // still reached with the arrow keys
    }
    const snippet = snippetOf(item);
    if (snippet) words.append(snippet);
    nameCell.append(words);
    if (primary) primary.classList.add('primary');

    const dirCell = cell(t('folder'), 'dir');
    const dir = text(item.dir);
    const inFolder = searchInLink(q, dir, shownPath(dir), true);
    inFolder.title = t('searchInName', shownPath(dir));
    dirCell.append(inFolder);

    const sizeCell = cell(t('size'), 'num');
    if (!folder && typeof item.size === 'number') {
      sizeCell.textContent = humanSize(item.size);
      sizeCell.title = t('bytes', texts.number(item.size));
    } else if (!folder) {
      sizeCell.textContent = text(item.sizestr);
    }

    const timeCell = cell(t('modified'), 'time');
    const written = parseTime(text(item.timestr));
    if (written) {
      const time = document.createElement('time');
      time.dateTime = text(item.timestr).replace(' ', 'T');
      time.title = text(item.timestr);
      time.textContent = relativeTime(written, now);
      timeCell.append(time);
    } else {
      timeCell.textContent = text(item.timestr);
    }

    tr.append(nameCell, dirCell, sizeCell, timeCell);
    return tr;
  }

  // Pictures, films and songs the browser plays open in the viewer.
  function isMedia(kind, name, link) {
    return Boolean(link) && ['image', 'video', 'audio'].includes(kind) && VIEWABLE.has(extensionOf(name));
  }

  // A result as the viewer shows it, or null for one it does not.
  function resultMedia(item) {
    const name = text(item.file);
    const link = linkOf(item);
    const kind = kindOf(item, name);
    return isMedia(kind, name, link) ? { name, kind, link, view: resultPath(item) } : null;
  }

  // A result's full path, which names it in the page's URL.
  function resultPath(item) {
    return withSeparator(text(item.dir)) + text(item.file);
  }

  function extensionOf(name) {
    const dot = name.lastIndexOf('.');
    return dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
  }

  function inline(link) {
    return link + '&inline=1';
  }

  // Opens the file in a tab of its own; the search stays where it is.
  function viewLink(link, name, label) {
    const a = document.createElement('a');
    a.setAttribute('href', inline(link));
    a.target = '_blank';
    a.rel = 'noopener';
    a.className = 'view';
    a.append(...label);
    a.title = t('openName', name);
    return a;
  }

  // label: the nodes of the name.
  function downloadLink(link, name, label) {
    const a = document.createElement('a');
    a.setAttribute('href', link);
    a.setAttribute('download', '');
    a.append(...label);
    a.title = t('downloadName', name);
    a.className = 'download';
    return a;
  }

  // "Download" beside a name that opens the file, with the full name for
  // screen readers.
  function downloadAction(link, name) {
    const a = downloadLink(link, name, [t('download')]);
    a.className = 'download action';
    a.setAttribute('aria-label', t('downloadName', name));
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
    // The server's small copy; the file itself where the server makes none.
    img.src = THUMB_PREFIX + link.slice(DOWNLOAD_PREFIX.length) + '&size=' + ROW_THUMB_PX;
    img.addEventListener('error', () => { img.src = inline(link); }, { once: true });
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

    // On a phone the words go and fewer neighbours show, so that the pager
    // stays on one line.
    const narrow = window.matchMedia('(max-width: 40rem)').matches;
    const step = (el, arrow, word, label, after) => {
      const span = document.createElement('span');
      span.className = 'word';
      span.textContent = after ? ' ' + word : word + ' ';
      el.replaceChildren(...(after ? [arrow, span] : [span, arrow]));
      el.setAttribute('aria-label', label);
      return el;
    };
    item(step(hasPrev ? pageLink(q, Math.max(0, q.from - size), '', 'prev') : inactive('', 'off'),
      '‹', t('previousWord'), t('previousPage'), true));
    if (total !== null) {
      const pages = Math.ceil(total / size);
      const currentPage = Math.floor(q.from / size);
      const shown = new Set([0, pages - 1]);
      const near = narrow ? 1 : 2;
      for (let p = currentPage - near; p <= currentPage + near; p++) if (p >= 0 && p < pages) shown.add(p);
      let previous = -1;
      for (const p of [...shown].sort((a, b) => a - b)) {
        if (p > previous + 1) item(inactive('…', 'gap'));
        if (p === currentPage && q.from === p * size) {
          const span = inactive(String(p + 1), 'current');
          span.setAttribute('aria-current', 'page');
          item(span);
        } else {
          const a = pageLink(q, p * size, String(p + 1));
          a.setAttribute('aria-label', t('pageNumber', p + 1));
          item(a);
        }
        previous = p;
      }
    }
    item(step(hasNext ? pageLink(q, q.from + n, '', 'next') : inactive('', 'off'), '›', t('nextWord'), t('nextPage'),
      false));
    pager.append(list);
    pager.hidden = false;
  }

  // ---- folders ---------------------------------------------------------------

  const crumbs = byId('crumbs');
  const tools = byId('tools');
  const entriesBox = byId('entries');
  const asList = byId('as-list');
  const asGrid = byId('as-grid');
  const selectAll = byId('selectall');
  const zipSelected = byId('zip-selected');
  const zipFolder = byId('zip-folder');

  let shownDir = '';      // the folder open, '' for the shared folders
  let shownLayout = '';   // 'list', 'grid' or '' (chosen by the folder's files)
  let listing = null;     // the folder answer shown: { key, q, doc }
  let gallery = null;     // what the viewer steps through: { key, q, media }
  const selected = new Set();  // pathparams of the entries ticked on this page

  // The shared folders, learned once from "/list", so that the paths of
  // search results can be shown from a shared folder's name down.
  let sharedRoots = [];
  const rootsLearned = fetch('/list?format=json', { cache: 'no-store' })
    .then((answer) => (answer.ok ? answer.json() : { results: [] }))
    .then((doc) => {
      sharedRoots = (Array.isArray(doc.results) ? doc.results : [])
        .filter((item) => item && typeof item.path === 'string' && item.path)
        .map((item) => ({ path: withSeparator(item.path), name: text(item.name) }))
        .sort((a, b) => b.path.length - a.path.length);
    })
    .catch(() => {});

  // A path as a device is shown it: from its shared folder's name down
  // ("Pictures › Trip"). A path outside them shows its last step only.
  function shownPath(full) {
    const dir = withSeparator(full);
    const root = sharedRoots.find((r) => dir.startsWith(r.path));
    if (!root) {
      const trimmed = full.length > 1 ? full.replace(SEPARATORS, '') : full;
      return trimmed.slice(lastSeparator(trimmed) + 1) || trimmed;
    }
    const steps = dir.slice(root.path.length).split(/[\\/]/).filter(Boolean);
    return [root.name, ...steps].join(' › ');
  }

  function listUrl(q) {
    const p = new URLSearchParams();
    if (q.dir) p.set('dir', q.dir);
    if (q.sort) p.set('sort', q.sort);
    if (q.from > 0) p.set('from', String(q.from));
    if (q.count) p.set('count', q.count);
    p.set('format', 'json');
    return '/list?' + p.toString();
  }

  async function browse(q) {
    cancel();
    const mine = generation;
    controller = new AbortController();
    lastQuery = q;
    shownDir = q.dir;
    shownLayout = q.layout;
    hideProblem();
    setBusy(true, t('opening'));
    try {
      const key = hashOf({ ...q, view: '' });
      let doc = listing && listing.key === key ? listing.doc : null;
      if (!doc) {
        const answer = await fetch(listUrl(q), { signal: controller.signal, cache: 'no-store' });
        if (answer.status === 401) {
          location.assign('/signin.html');
          return;
        }
        if (answer.status === 404) throw new SearchProblem(t('folderMissing'));
        if (!answer.ok) throw new SearchProblem(t('folderFailed', answer.status));
        doc = readAnswer(await answer.text());
        await rootsLearned;
      }
      if (mine !== generation) return;
      renderFolder(q, doc, key);
      showViewer(q, false);
    } catch (e) {
      if (mine !== generation || (e && e.name === 'AbortError')) return;
      showProblem(e instanceof SearchProblem ? e.message : t('serverNoAnswer'), true);
      clearResults(true);
    } finally {
      if (mine === generation) {
        controller = null;
        setBusy(false);
      }
    }
  }

  function clearFolder() {
    listing = null;
    gallery = null;
    selected.clear();
    crumbs.replaceChildren();
    crumbs.hidden = true;
    tools.hidden = true;
    entriesBox.replaceChildren();
    if (window.vireonViewer) window.vireonViewer.hide();
  }

  function folderHash(q, dir) {
    return hashOf({ ...emptyQuery(), sort: q.sort, count: q.count, content: q.content, dir }) || '#';
  }

  function renderFolder(q, doc, key) {
    clearResults();
    const items = doc.results.filter((item) => typeof item.path === 'string');
    const entries = items.map((item) => entryOf(q, item, doc.download === true));
    const media = entries.filter((e) => e.media);
    listing = { key, q, doc };
    gallery = { key, q, media };
    const total = Number.isSafeInteger(doc.count) ? doc.count : null;
    const size = q.count ? Number(q.count) : (learnedPageSize || Math.max(items.length, 1));
    if (!q.count && total !== null && items.length > 0 && q.from + items.length < total) learnedPageSize = items.length;

    renderCrumbs(q, doc);
    if (items.length === 0) summary.textContent = q.dir ? t('folderEmpty') : t('noSharedFolders');
    else if (total !== null && total > items.length) {
      summary.append(...texts.nodes('entriesShowing', strong(texts.number(total)), strong(texts.number(q.from + 1)),
        strong(texts.number(q.from + items.length))));
    } else summary.append(...texts.nodes(items.length === 1 ? 'entryOne' : 'entries', strong(String(items.length))));
    showNote(doc.download === false ? t('downloadsOff') : '');

    const layout = layoutOf(q, entries);
    renderTools(q, doc, layout);
    entriesBox.append(layout === 'grid' ? gridOf(entries) : listOf(q, entries));
    renderPager(q, items.length, total, size);
  }

  function renderCrumbs(q, doc) {
    const list = document.createElement('ol');
    const step = (content) => {
      const li = document.createElement('li');
      li.append(content);
      list.append(li);
    };
    const top = document.createElement('a');
    top.href = folderHash(q, '');
    top.textContent = t('sharedFolders');
    step(q.dir ? top : currentStep(t('sharedFolders')));
    const steps = Array.isArray(doc.breadcrumb) ? doc.breadcrumb : [];
    steps.forEach((s, i) => {
      const name = text(s.name);
      if (i === steps.length - 1) {
        step(currentStep(name));
        return;
      }
      const a = document.createElement('a');
      a.href = folderHash(q, text(s.path));
      a.textContent = name;
      step(a);
    });
    crumbs.replaceChildren(list);
    crumbs.hidden = false;
  }

  function currentStep(name) {
    const span = document.createElement('span');
    span.setAttribute('aria-current', 'page');
    span.textContent = name;
    return span;
  }

  // What the page needs of one entry of a folder.
  function entryOf(q, item, downloads) {
    const name = text(item.name);
    const folder = item.folder === true;
    const param = text(item.pathparam);
    const kind = folder ? 'folder' : KIND_OF.get(extensionOf(name)) || 'other';
    const link = downloads && !folder && param ? DOWNLOAD_PREFIX + param : null;
    const media = isMedia(kind, name, link);
    const entry = { item, name, folder, param, kind, link, media, view: text(item.path) };
    if (folder) entry.href = folderHash(q, text(item.path));
    else if (media) entry.href = hashOf({ ...q, view: text(item.path) });
    return entry;
  }

  // Grid for a folder that is mostly pictures, unless the person chose.
  function layoutOf(q, entries) {
    if (q.layout) return q.layout;
    if (!q.dir) return 'grid';
    const files = entries.filter((e) => !e.folder);
    const pictures = files.filter((e) => e.kind === 'image').length;
    return files.length > 0 && pictures / files.length > GRID_SHARE ? 'grid' : 'list';
  }

  function renderTools(q, doc, layout) {
    asList.href = hashOf({ ...q, layout: 'list', view: '' }) || '#';
    asGrid.href = hashOf({ ...q, layout: 'grid', view: '' }) || '#';
    asList.setAttribute('aria-current', String(layout === 'list'));
    asGrid.setAttribute('aria-current', String(layout === 'grid'));
    const downloads = doc.download === true;
    const steps = Array.isArray(doc.breadcrumb) ? doc.breadcrumb : [];
    const here = steps.length ? text(steps[steps.length - 1].pathparam) : '';
    zipFolder.hidden = !q.dir;
    setEnabled(zipFolder, downloads && Boolean(here), here ? '/zip?dir=' + here : '');
    selectAll.disabled = !downloads;
    selectAll.checked = false;
    selectAll.parentElement.hidden = !downloads;
    updateZip(downloads);
    tools.hidden = false;
  }

  // A link that does nothing while its action is not available.
  function setEnabled(a, on, href) {
    if (on) {
      a.setAttribute('href', href);
      a.removeAttribute('aria-disabled');
    } else {
      a.removeAttribute('href');
      a.setAttribute('aria-disabled', 'true');
    }
  }

  function updateZip(downloads = listing && listing.doc.download === true) {
    const params = [...selected];
    setEnabled(zipSelected, downloads && params.length > 0, '/zip?' + params.map((p) => 'file=' + p).join('&'));
    zipSelected.textContent = params.length ? t('zipSelectedCount', params.length) : t('zipSelected');
    const boxes = [...entriesBox.querySelectorAll('input.pick')];
    selectAll.checked = boxes.length > 0 && boxes.every((b) => b.checked);
  }

  // The box inside a label the size of a finger, which ticks it too.
  function pickBox(entry) {
    const area = document.createElement('label');
    area.className = 'pickarea';
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.className = 'pick';
    box.value = entry.param;
    box.setAttribute('aria-label', t('selectName', entry.name));
    box.disabled = !(listing && listing.doc.download === true) || !entry.param;
    box.checked = selected.has(entry.param);
    area.append(box);
    return area;
  }

  // The link an entry's name or picture opens: a folder, the viewer, the file
  // in a tab of its own, or its download.
  function entryLink(entry, content) {
    if (entry.href) {
      const a = document.createElement('a');
      a.href = entry.href;
      a.append(...content);
      return a;
    }
    if (entry.link && VIEWABLE.has(extensionOf(entry.name))) return viewLink(entry.link, entry.name, content);
    if (entry.link) return downloadLink(entry.link, entry.name, content);
    const span = document.createElement('span');
    span.append(...content);
    return span;
  }

  // A thumbnail from the server, or the drawing of the kind when it has none.
  function thumb(entry, px, className) {
    if (entry.kind !== 'image' || !entry.link) return typeIcon(entry.kind);
    const img = document.createElement('img');
    img.className = className;
    img.loading = 'lazy';
    img.decoding = 'async';
    img.alt = '';
    img.src = THUMB_PREFIX + entry.param + '&size=' + px;
    img.addEventListener('error', () => img.replaceWith(typeIcon(entry.kind)), { once: true });
    return img;
  }

  function gridOf(entries) {
    const list = document.createElement('ul');
    list.className = 'grid';
    for (const entry of entries) {
      const li = document.createElement('li');
      li.className = 'tile' + (entry.folder ? ' folder' : '');
      const picture = document.createElement('span');
      picture.className = 'picture';
      picture.append(thumb(entry, TILE_THUMB_PX, 'thumb'));
      const label = document.createElement('span');
      label.className = 'label';
      label.textContent = entry.name;
      const link = entryLink(entry, [picture, label]);
      link.classList.add('primary');
      li.append(link);
      if (entry.param && !isTopLevel()) li.append(pickBox(entry));
      list.append(li);
    }
    return list;
  }

  function isTopLevel() {
    return !shownDir;
  }

  function sortHeader(q, label, sort, className) {
    const th = document.createElement('th');
    th.scope = 'col';
    if (className) th.className = className;
    const current = (q.sort || 'name') === sort;
    const a = document.createElement('a');
    a.href = hashOf({ ...q, sort, from: 0, view: '' }) || '#';
    a.textContent = label;
    th.append(a);
    if (current) th.setAttribute('aria-sort', sort === 'name' ? 'ascending' : 'descending');
    return th;
  }

  function listOf(q, entries) {
    const listTable = document.createElement('table');
    listTable.className = 'listing';
    const head = listTable.createTHead().insertRow();
    const pickHead = document.createElement('th');
    pickHead.className = 'pickcol';
    pickHead.append(Object.assign(document.createElement('span'),
      { className: 'visually-hidden', textContent: t('select') }));
    head.append(pickHead, sortHeader(q, t('name'), 'name'), sortHeader(q, t('size'), 'size', 'num'),
      sortHeader(q, t('modified'), 'date'));
    const body = listTable.createTBody();
    const now = Date.now();
    for (const entry of entries) body.append(listRow(entry, now));
    return listTable;
  }

  function listRow(entry, now) {
    const tr = document.createElement('tr');
    if (entry.folder) tr.className = 'folder';
    const pick = cell('', 'pickcol');
    if (entry.param && !isTopLevel()) pick.append(pickBox(entry));
    const nameCell = cell(t('name'), 'name');
    const label = document.createElement('span');
    label.className = 'label';
    const primary = entryLink(entry, [entry.name]);
    primary.classList.add('primary');
    label.append(primary);
    if (entry.link && !entry.href && VIEWABLE.has(extensionOf(entry.name))) {
      label.append(' ', downloadAction(entry.link, entry.name));
    } else if (entry.media) {
      label.append(' ', downloadAction(entry.link, entry.name));
    }
    nameCell.append(thumb(entry, ROW_THUMB_PX, 'preview'), label);
    const sizeCell = cell(t('size'), 'num');
    if (!entry.folder && typeof entry.item.size === 'number') {
      sizeCell.textContent = humanSize(entry.item.size);
      sizeCell.title = t('bytes', texts.number(entry.item.size));
    }
    const timeCell = cell(t('modified'), 'time');
    if (typeof entry.item.modified === 'number' && entry.item.modified > 0) {
      const date = new Date(entry.item.modified * 1000);
      const time = document.createElement('time');
      time.dateTime = date.toISOString();
      time.title = date.toLocaleString(texts.locale);
      time.textContent = relativeTime(date, now);
      timeCell.append(time);
    }
    tr.append(pick, nameCell, sizeCell, timeCell);
    return tr;
  }

  entriesBox.addEventListener('change', (event) => {
    const box = event.target;
    if (!(box instanceof HTMLInputElement) || !box.classList.contains('pick')) return;
    if (box.checked) selected.add(box.value);
    else selected.delete(box.value);
    updateZip();
  });
  selectAll.addEventListener('change', () => {
    for (const box of entriesBox.querySelectorAll('input.pick:not(:disabled)')) {
      box.checked = selectAll.checked;
      if (box.checked) selected.add(box.value);
      else selected.delete(box.value);
    }
    updateZip();
  });
  // A link switched off stays where it is.
  tools.addEventListener('click', (event) => {
    const a = event.target.closest('a[aria-disabled="true"]');
    if (a) event.preventDefault();
  });

  // ---- the viewer --------------------------------------------------------------

  // Opens, moves or closes the viewer as the URL's "view" says. fromHistory:
  // the URL changed by a link or Back/Forward, which Escape can step back over.
  let viewerEntered = false;

  function showViewer(q, fromHistory) {
    const viewer = window.vireonViewer;
    const at = q.view && gallery ? gallery.media.findIndex((e) => e.view === q.view) : -1;
    if (at < 0) {
      viewer.hide();
      viewerEntered = false;
      return;
    }
    if (!viewer.open) viewerEntered = fromHistory;
    const items = gallery.media.map((e) => ({ name: e.name, kind: e.kind, inline: inline(e.link), download: e.link }));
    viewer.show(items, at, {
      onStep(index) {
        const next = { ...gallery.q, view: gallery.media[index].view };
        shownHash = hashOf(next);
        history.replaceState(history.state, '', shownHash);
      },
      onClose() {
        if (viewerEntered) {
          history.back();
          return;
        }
        const back = { ...gallery.q, view: '' };
        shownHash = hashOf(back);
        history.replaceState(history.state, '', shownHash || location.pathname);
        viewer.hide();
      },
    });
  }

  // ---- keys --------------------------------------------------------------------

  function isTyping(target) {
    return target instanceof HTMLElement &&
      (target.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(target.tagName));
  }

  // "/" goes to the search box; Up and Down step through the results (Down
  // from the search box to the first one, Up from the first back to it);
  // Enter opens the focused result by its link.
  function onKey(event) {
    if (event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey) return;
    if (event.key === '/' && !isTyping(event.target)) {
      event.preventDefault();
      termInput.focus();
      termInput.select();
      return;
    }
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
    const rows = [...rowsBody.rows];
    const current = rows.findIndex((tr) => tr.contains(event.target));
    const fromTerm = event.target === termInput && event.key === 'ArrowDown';
    if (!rows.length || (current < 0 && !fromTerm)) return;
    event.preventDefault();
    const next = current < 0 ? 0 : current + (event.key === 'ArrowDown' ? 1 : -1);
    if (next < 0) termInput.focus();
    else if (next < rows.length) focusRow(rows[next]);
  }

  function focusRow(tr) {
    const target = tr.querySelector('a.primary') || tr;
    target.focus();
    target.scrollIntoView({ block: 'nearest' });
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
  // The options lie outside the sticky form and belong to it by their form attribute.
  document.addEventListener('change', (event) => {
    if (event.target.form !== form || event.target === termInput || event.target === filterInput) return;
    clearTimeout(typingTimer);
    run(queryFromForm(), 'push');
  });
  sortSelect.addEventListener('change', () => {
    // A new order starts at the first page.
    clearTimeout(typingTimer);
    run({ ...queryFromForm(), from: 0 }, 'push');
  });
  for (const chip of chips) {
    chip.addEventListener('click', () => {
      clearTimeout(typingTimer);
      const q = withType(queryFromForm(), chip.dataset.type);
      showQuery(q);
      run(q, 'push');
    });
  }
  document.addEventListener('keydown', onKey);
  // Rows scrolled to with the keys stay clear of the sticky bar.
  new ResizeObserver(() => {
    document.documentElement.style.scrollPaddingTop = (bar.offsetHeight + 8) + 'px';
  }).observe(bar);
  retryButton.addEventListener('click', () => {
    if (lastQuery) (isFolderView(lastQuery) ? browse : search)(lastQuery);
  });
  pager.addEventListener('click', (event) => {
    if (event.target.closest('a')) focusResults = true;
  });
  window.addEventListener('popstate', onLocationChange);
  window.addEventListener('hashchange', onLocationChange);

  const initial = queryFromHash(location.hash);
  showQuery(initial);
  run(initial, 'none');
  if (!initial.dir && isFolderView(initial)) termInput.focus();
})();

// SPDX-License-Identifier: GPL-3.0-or-later
// Every word the pages show, in each language they speak, side by side:
// English and Simplified Chinese, chosen by the browser's languages. The
// pages' own HTML holds the English words for a browser without scripts;
// elements with data-t="KEY" get the chosen language's text (and
// data-t-ATTRIBUTE="KEY" an attribute's). A text's {0}, {1}... are filled in
// order: by values in code, and in the HTML by the element's own child
// elements (an input in its label, a <strong> in a sentence), kept as they are.
// Product names stay "Vireon" (the server) and "Quarnel" (the search
// application); the tray menu's items ("Open", "Pair a phone...") are quoted
// as that menu shows them.
'use strict';

window.vireonTexts = (function () {
  const LANGUAGES = ['en', 'zh-CN'];
  // key: [English, Simplified Chinese]
  const TEXTS = {
    // The search page
    pageTitle: ['Vireon file search', 'Vireon 文件搜索'],
    fileSearch: ['file search', '文件搜索'],
    skipToResults: ['Skip to results', '跳到结果'],
    searchFor: ['Search for', '搜索'],
    termPlaceholder: ['File or folder name', '文件或文件夹名称'],
    searchButton: ['Search', '搜索'],
    type: ['Type', '类型'],
    documents: ['Documents', '文档'],
    images: ['Images', '图片'],
    video: ['Video', '视频'],
    music: ['Music', '音乐'],
    folders: ['Folders', '文件夹'],
    searchInside: ['{0} Search inside files', '{0} 搜索文件内容'],
    hint: ['Results appear as you type. Separate words with spaces; put a phrase in "double quotes". ' +
      'Press / to search, ↑ and ↓ to move through the results.',
    '输入时即显示结果。词语之间用空格分隔，短语请加"双引号"。按 / 开始搜索，按 ↑ 和 ↓ 在结果间移动。'],
    searchOptions: ['Search options', '搜索选项'],
    words: ['Words', '词语'],
    anyWord: ['{0} Any word (not all of them)', '{0} 任一词语（不必全部）'],
    wholeWords: ['{0} Whole words only', '{0} 全词匹配'],
    matchCase: ['{0} Match case (A is not a)', '{0} 区分大小写（A 不等于 a）'],
    find: ['Find', '查找'],
    filesAndFolders: ['{0} Files and folders', '{0} 文件和文件夹'],
    filesOnly: ['{0} Files only', '{0} 仅文件'],
    foldersOnly: ['{0} Folders only', '{0} 仅文件夹'],
    nameFilter: ['Name filter', '名称筛选'],
    filterHint: ['Patterns with * and ?, separated by ";"', '可用 * 和 ? 通配，用 ";" 分隔'],
    perPage: ['Results per page', '每页结果数'],
    serverDefault: ['Server default', '服务器默认'],
    tryAgain: ['Try again', '重试'],
    sortBy: ['Sort {0}', '排序 {0}'],
    asFound: ['as found', '默认顺序'],
    byName: ['by name', '按名称'],
    bySize: ['by size, largest first', '从大到小'],
    byDate: ['by date, newest first', '从新到旧'],
    showAs: ['Show as', '显示方式'],
    list: ['List', '列表'],
    grid: ['Grid', '网格'],
    selectAllPage: ['{0} Select all on this page', '{0} 全选本页'],
    zipSelected: ['Download as zip', '打包下载 (zip)'],
    zipSelectedCount: ['Download {0} as zip', '打包下载 {0} 项 (zip)'],
    zipFolder: ['Download folder as zip', '打包下载文件夹 (zip)'],
    tableCaption: ['Files and folders found', '找到的文件和文件夹'],
    name: ['Name', '名称'],
    folder: ['Folder', '文件夹'],
    size: ['Size', '大小'],
    modified: ['Modified', '修改时间'],
    select: ['Select', '选择'],
    selectName: ['Select {0}', '选择 {0}'],
    resultPages: ['Result pages', '结果分页'],
    previous: ['Previous', '上一个'],
    next: ['Next', '下一个'],
    previousPage: ['Previous page', '上一页'],
    nextPage: ['Next page', '下一页'],
    previousWord: ['Previous', '上一页'],
    nextWord: ['Next', '下一页'],
    pageNumber: ['Page {0}', '第 {0} 页'],
    download: ['Download', '下载'],
    downloadName: ['Download {0}', '下载 {0}'],
    openName: ['Open {0}', '打开 {0}'],
    close: ['Close', '关闭'],
    position: ['{0} of {1}', '{0} / {1}'],
    searching: ['Searching…', '正在搜索…'],
    opening: ['Opening…', '正在打开…'],
    quarnelSilent: ['Quarnel does not answer. Make sure it is installed and can run on this computer, then try again.',
      'Quarnel 没有响应。请确认它已安装并能在这台电脑上运行，然后重试。'],
    quarnelStarting: ['Quarnel is starting. Trying again in {0} seconds ({1} of {2})…',
      'Quarnel 正在启动，{0} 秒后重试（第 {1} 次，共 {2} 次）…'],
    searchFailedStatus: ['The search failed: the server answered {0}.', '搜索失败：服务器返回 {0}。'],
    searchFailedUnreadable: ['The search failed: the server\'s answer could not be read.',
      '搜索失败：无法读取服务器的响应。'],
    searchFailedNoResults: ['The search failed: the server\'s answer holds no results.',
      '搜索失败：服务器的响应中没有结果。'],
    quarnelProblem: ['Quarnel reported a problem: {0}', 'Quarnel 报告了问题：{0}'],
    searchNoAnswer: ['The server did not answer the search. Check that Vireon is running, then try again.',
      '服务器没有响应搜索。请确认 Vireon 正在运行，然后重试。'],
    serverNoAnswer: ['The server did not answer. Check that Vireon is running, then try again.',
      '服务器没有响应。请确认 Vireon 正在运行，然后重试。'],
    notInstalled: ['Quarnel, the search application, is not installed on this computer. Install Quarnel{0}, ' +
      'start it, then search again.{1}', '这台电脑上没有安装搜索程序 Quarnel。请安装 Quarnel{0}并启动，然后再搜索。{1}'],
    notInstalledWhere: [' (or put the quarnel program into {0})', '（或将 quarnel 程序放到 {0} 中）'],
    notInstalledConfig: [' Vireon\'s configuration file is {0}.', 'Vireon 的配置文件是 {0}。'],
    pastLastPage: ['Total results: {0}. This page is past the last one. ', '共 {0} 个结果。此页已超出最后一页。'],
    firstPage: ['Go to the first page', '转到第一页'],
    nothingFound: ['Nothing found.', '没有找到。'],
    totalShowing: ['Total results: {0}, showing {1} to {2}', '共 {0} 个结果，显示第 {1} 至 {2} 个'],
    downloadsOff: ['Downloads are switched off on this server.', '此服务器已关闭下载。'],
    noContentSearch: ['Quarnel cannot search inside files: these results match names only.',
      'Quarnel 无法搜索文件内容，以下仅为名称匹配的结果。'],
    searchEverywhere: ['Search everywhere', '搜索全部'],
    inFolder: ['In {0} · {1}', '在 {0} 中 · {1}'],
    searchThisFolder: ['Search in this folder', '在此文件夹中搜索'],
    foundUnder: ['Found under {0}', '位于 {0}'],
    searchInName: ['Search in {0}', '在 {0} 中搜索'],
    openFolder: ['Open this folder', '打开此文件夹'],
    byteOne: ['1 byte', '1 字节'],
    bytes: ['{0} bytes', '{0} 字节'],
    justNow: ['just now', '刚刚'],
    // Folders
    folderEmpty: ['This folder is empty.', '此文件夹为空。'],
    noSharedFolders: ['No folders are shared.', '没有共享的文件夹。'],
    entriesShowing: ['{0} entries, showing {1} to {2}', '共 {0} 项，显示第 {1} 至 {2} 项'],
    entryOne: ['{0} entry', '{0} 项'],
    entries: ['{0} entries', '{0} 项'],
    sharedFolders: ['Shared folders', '共享文件夹'],
    folderMissing: ['This folder is not there, or it is not shared.', '此文件夹不存在或未共享。'],
    folderFailed: ['The folder could not be opened: the server answered {0}.', '无法打开文件夹：服务器返回 {0}。'],
    // Open on your phone
    openOnPhone: ['Open on your phone', '在手机上打开'],
    networkAddress: ['Network address', '网络地址'],
    qrOf: ['QR code of {0}', '{0} 的二维码'],
    minuteOne: ['1 minute', '1 分钟'],
    minutes: ['{0} minutes', '{0} 分钟'],
    phoneLocalOnly: ['This server listens on this computer alone ([server] address), so a phone cannot reach it.',
      '此服务器只在本机监听（[server] address），手机无法访问。'],
    phoneScan: ['On a phone on the same network (Wi-Fi) as this computer, scan the code with the camera, ' +
      'or type the address into its browser.', '在与这台电脑同一网络（Wi-Fi）的手机上，用相机扫描二维码，或在浏览器中输入地址。'],
    qrMissing: ['The QR code cannot be shown.', '无法显示二维码。'],
    codeValidity: ['The code lets one device in, once, within {0}.', '此码只能让一台设备登录一次，{0}内有效。'],
    firewall: ['Nothing opens? The computer\'s firewall may block the port: allow vireon for private networks.',
      '打不开？电脑的防火墙可能拦截了端口：请允许 vireon 访问专用网络。'],
    codeExpired: ['This code has expired. Choose "New code".', '此码已过期。请点“新码”。'],
    newCode: ['New code', '新码'],
    noCode: ['The server gave no pairing code. Try again in a moment.', '服务器没有给出配对码。请稍后重试。'],
    pairingOff: ['Pairing codes are off on this server ([server] access is not "paired"). On a phone on the same ' +
      'network, open the address the server printed ("On the network: …") and sign in there.',
    '此服务器已关闭配对码（[server] access 不是 "paired"）。请在同一网络的手机上打开服务器显示的地址' +
      '（“On the network: …”），并在那里登录。'],
    gettingCode: ['Getting a code…', '正在获取配对码…'],
    // Settings
    settings: ['Settings', '设置'],
    accessPaired: ['Paired devices only. A device gets in with a one-time link from this computer: the link the ' +
      'server prints, Open in the tray menu, or the QR code under "Open on your phone". With a password ' +
      'set, signing in with it works too.',
    '仅限已配对设备。设备通过这台电脑给出的一次性链接登录：服务器显示的链接、托盘菜单中的 Open，' +
      '或“在手机上打开”中的二维码。设置了密码时，也可以用密码登录。'],
    accessPassword: ['Password. A device gets in only by signing in with the password; one-time links and ' +
      'pairing codes are off.', '密码。设备只能用密码登录；一次性链接和配对码均已关闭。'],
    accessOpen: ['Open. Every device that [server] allow admits can search and download the shared folders ' +
      'without signing in, as long as no password is set.',
    '开放。只要没有设置密码，[server] allow 允许的每台设备都无需登录即可搜索和下载共享文件夹。'],
    never: ['never', '从未'],
    unnamedDevice: ['Unnamed device', '未命名设备'],
    thisDevice: ['this device', '本设备'],
    letIn: ['Let in', '加入时间'],
    lastSeen: ['Last seen', '最近访问'],
    address: ['Address', '地址'],
    unknown: ['unknown', '未知'],
    factLabel: ['{0}:', '{0}：'],
    remove: ['Remove', '移除'],
    removeName: ['Remove {0}', '移除 {0}'],
    devicesLetIn: ['Devices let in', '已加入的设备'],
    noDevice: ['No device is let in.', '没有已加入的设备。'],
    noFolderShared: ['No folder is shared.', '没有共享的文件夹。'],
    setDirs: ['Set them with {0} in the [settings] part of Vireon\'s configuration file.',
      '在 Vireon 配置文件的 [settings] 部分用 {0} 设置。'],
    password: ['Password', '密码'],
    passwordSet: ['A password is set. {0} changes it.', '已设置密码。用 {0} 修改。'],
    passwordNone: ['No password is set: devices get in only with a link from this computer. {0} sets one ' +
      '(for signing in by password, and for scripts such as curl).',
    '未设置密码：设备只能通过这台电脑给出的链接登录。用 {0} 设置密码（用于密码登录，以及 curl 等脚本）。'],
    access: ['Access', '访问方式'],
    setAccess: ['Set with {0} (paired, password or open) in the [server] part of the configuration file.',
      '在配置文件的 [server] 部分用 {0} 设置（paired、password 或 open）。'],
    settingsUnreadable: ['The settings could not be read.', '无法读取设置。'],
    settingsUnreadableStatus: ['The settings could not be read (the server answered {0}).',
      '无法读取设置（服务器返回 {0}）。'],
    confirmRemoveSelf: ['Remove this device ({0})? This browser will have to sign in again.',
      '移除本设备（{0}）？此浏览器需要重新登录。'],
    removed: ['Removed {0}.', '已移除 {0}。'],
    notRemoved: ['{0} could not be removed.', '无法移除 {0}。'],
    notRemovedStatus: ['{0} could not be removed (the server answered {1}).', '无法移除 {0}（服务器返回 {1}）。'],
    readingSettings: ['Reading the settings…', '正在读取设置…'],
    // The sign-in page
    signInTitle: ['Sign in – Vireon', '登录 – Vireon'],
    signInLead: ['The files of this computer are private. Sign in to search them.',
      '这台电脑上的文件是私有的。请登录后搜索。'],
    signIn: ['Sign in', '登录'],
    noPassword: ['No password?', '没有密码？'],
    onComputer: ['On the computer itself:', '在电脑上：'],
    signInComputer: ['{0} open the sign-in link that the Vireon server printed when it started, or choose {1} ' +
      'in Vireon\'s tray menu.', '{0}打开 Vireon 服务器启动时显示的登录链接，或在 Vireon 托盘菜单中选择 {1}。'],
    trayOpen: ['Open', 'Open'],
    onPhone: ['On a phone:', '在手机上：'],
    signInPhone: ['{0} on the computer, choose {1} at the top of Vireon\'s page (or {2} in the tray menu) and ' +
      'scan its QR code with the phone\'s camera.',
    '{0}在电脑上点击 Vireon 页面顶部的{1}（或托盘菜单中的 {2}），然后用手机相机扫描二维码。'],
    trayPair: ['Pair a phone...', 'Pair a phone...'],
    wrongPassword: ['That password is not right. Try again.', '密码不对，请重试。'],
    tooManyTries: ['Too many tries. Wait a moment, then try again.', '尝试次数过多。请稍等片刻再试。'],
    tooManyTriesWait: ['Too many tries. Wait {0}, then try again.', '尝试次数过多。请等待 {0}后再试。'],
    secondOne: ['a second', '1 秒'],
    seconds: ['{0} seconds', '{0} 秒'],
    linkUsed: ['This sign-in or pairing link was used already or has expired. Ask for a new one on the ' +
      'computer: "New code" under "Open on your phone", or the link the server prints.',
    '此登录或配对链接已被使用或已过期。请在电脑上重新获取：“在手机上打开”中的“新码”，或服务器显示的链接。'],
    noPasswordSet: ['No password is set on this computer, so signing in with one is not possible. ' +
      'Open the link the server printed on the computer, or pair this device from the computer\'s ' +
      'page ("Open on your phone").',
    '这台电脑没有设置密码，因此无法用密码登录。请打开服务器在电脑上显示的链接，或在电脑的页面上配对本设备（“在手机上打开”）。'],
  };

  // The first of the browser's languages that the pages speak: Chinese in
  // simplified characters (not Taiwan's, Hong Kong's or Macao's traditional
  // ones), or English.
  function chooseLanguage(tags) {
    for (const tag of tags) {
      const parts = String(tag).toLowerCase().split(/[-_]/);
      if (parts[0] === 'en') return 'en';
      if (parts[0] !== 'zh') continue;
      if (parts.includes('hans')) return 'zh-CN';
      if (parts.includes('hant') || ['tw', 'hk', 'mo'].some((region) => parts.includes(region))) continue;
      return 'zh-CN';
    }
    return 'en';
  }

  const browserTags = navigator.languages && navigator.languages.length
    ? navigator.languages : [navigator.language || 'en'];
  const lang = chooseLanguage(browserTags);
  const column = LANGUAGES.indexOf(lang);
  // Numbers and dates: the browser's own form of the chosen language (en-GB
  // writes dates its way), else the language's.
  const locale = browserTags.find((tag) => String(tag).slice(0, 2).toLowerCase() === lang.slice(0, 2) &&
    chooseLanguage([tag]) === lang) || lang;

  function template(key) {
    const row = TEXTS[key];
    if (!row) throw new Error('no text named ' + key);
    return row[column];
  }

  // The text named key with its {0}, {1}... filled by values.
  function t(key, ...values) {
    return template(key).replace(/\{(\d+)\}/g, (whole, n) => (n < values.length ? String(values[n]) : whole));
  }

  // The text named key as a list for append(): strings, with nodes in place
  // of {0}, {1}... (nodes or strings).
  function nodes(key, ...parts) {
    return template(key).split(/\{(\d+)\}/).map((piece, i) => (i % 2 ? parts[Number(piece)] : piece))
      .filter((piece) => piece !== '' && piece !== undefined);
  }

  const ATTRIBUTE = 'data-t-';

  // Every data-t element and data-t-* attribute under root in the chosen language.
  function apply(root) {
    for (const el of root.querySelectorAll('[data-t]')) {
      el.replaceChildren(...nodes(el.dataset.t, ...el.children));
    }
    for (const el of root.querySelectorAll('*')) {
      for (const { name, value } of [...el.attributes]) {
        if (name.startsWith(ATTRIBUTE)) el.setAttribute(name.slice(ATTRIBUTE.length), t(value));
      }
    }
  }

  document.documentElement.lang = lang;
  apply(document);

  function number(value) {
    return value.toLocaleString(locale);
  }

  return { lang, locale, t, nodes, apply, number, chooseLanguage };
})();

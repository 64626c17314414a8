// Settings, on the page opened on the PC itself (me.js says owner): a button
// in the header opens a dialog with the devices let in (each can be removed),
// the shared folders, whether a password is set and the access mode, as
// "/api/devices" tells them. Every text from the server goes in as text.
'use strict';

(function () {
  const DEVICES_URL = '/api/devices';
  const REMOVE_URL = '/api/devices/remove';
  const texts = window.vireonTexts;
  const t = texts.t;
  // The text that explains each access mode.
  const ACCESS = { paired: 'accessPaired', password: 'accessPassword', open: 'accessOpen' };
  const DATE_FORMAT = { dateStyle: 'medium', timeStyle: 'short' };

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function section(title, ...content) {
    const part = element('section', 'settings-part');
    part.append(element('h3', null, title), ...content);
    return part;
  }

  function code(text) {
    return element('code', null, text);
  }

  // A Unix time in the browser's own language and time zone.
  function timeOf(seconds) {
    if (!Number.isFinite(seconds) || seconds <= 0) return document.createTextNode(t('never'));
    const date = new Date(seconds * 1000);
    const node = element('time', null, date.toLocaleString(texts.locale, DATE_FORMAT));
    node.dateTime = date.toISOString();
    return node;
  }

  function fact(list, label, value) {
    const row = element('div');
    row.append(element('dt', null, t('factLabel', label)), element('dd'));
    row.lastChild.append(value);
    list.appendChild(row);
  }

  function deviceItem(device, remove) {
    const item = element('li', device.current ? 'device current' : 'device');
    const head = element('div', 'device-head');
    const name = element('strong', 'device-name', device.name || t('unnamedDevice'));
    head.appendChild(name);
    if (device.current) head.appendChild(element('span', 'badge', t('thisDevice')));
    const facts = element('dl', 'device-facts');
    fact(facts, t('letIn'), timeOf(device.added));
    fact(facts, t('lastSeen'), timeOf(device.lastseen));
    fact(facts, t('address'), device.address || t('unknown'));
    const button = element('button', 'device-remove', t('remove'));
    button.type = 'button';
    button.setAttribute('aria-label', t('removeName', name.textContent));
    button.addEventListener('click', () => remove(device, button));
    item.append(head, facts, button);
    return item;
  }

  function devicesPart(devices, remove) {
    if (devices.length === 0) return section(t('devicesLetIn'), element('p', null, t('noDevice')));
    const list = element('ul', 'devices');
    list.id = 'devices';
    for (const device of devices) list.appendChild(deviceItem(device, remove));
    return section(t('devicesLetIn'), list);
  }

  function foldersPart(folders) {
    if (folders.length === 0) return section(t('sharedFolders'), element('p', null, t('noFolderShared')));
    const list = element('ul', 'folders');
    list.id = 'folders';
    for (const folder of folders) list.appendChild(element('li', null, folder));
    const how = element('p', 'settings-how');
    how.append(...texts.nodes('setDirs', code('dirs=')));
    return section(t('sharedFolders'), list, how);
  }

  function passwordPart(isSet) {
    const text = element('p');
    text.id = 'settings-password';
    text.append(...texts.nodes(isSet ? 'passwordSet' : 'passwordNone', code('vireon -setpassword')));
    return section(t('password'), text);
  }

  function accessPart(mode) {
    const text = element('p', null, ACCESS[mode] ? t(ACCESS[mode]) : `"${mode}"`);
    text.id = 'settings-access';
    const how = element('p', 'settings-how');
    how.append(...texts.nodes('setAccess', code('access=')));
    return section(t('access'), text, how);
  }

  // The settings as the server tells them, or a status when it does not.
  async function readSettings() {
    try {
      const answer = await fetch(DEVICES_URL, { cache: 'no-store' });
      if (!answer.ok) return { status: answer.status };
      const body = await answer.json();
      if (!body || !Array.isArray(body.devices)) return { status: 0 };
      return {
        devices: body.devices.filter((d) => d && typeof d === 'object' && typeof d.id === 'string'),
        folders: Array.isArray(body.folders) ? body.folders.filter((f) => typeof f === 'string') : [],
        password: body.password === true,
        access: typeof body.access === 'string' ? body.access : '',
      };
    } catch {
      return { status: 0 };
    }
  }

  function removeRequest(id) {
    return fetch(REMOVE_URL, {
      method: 'POST',
      cache: 'no-store',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: new URLSearchParams({ id }).toString(),
    });
  }

  function settingsDialog() {
    const dialog = element('dialog', 'settings');
    dialog.id = 'settingsview';
    dialog.setAttribute('aria-labelledby', 'settingstitle');
    const head = element('div', 'settings-head');
    const title = element('h2', null, t('settings'));
    title.id = 'settingstitle';
    const close = element('button', 'settings-close', t('close'));
    close.type = 'button';
    close.addEventListener('click', () => dialog.close());
    head.append(title, close);
    const status = element('p', 'settings-status');
    status.setAttribute('role', 'status');
    const body = element('div', 'settings-body');
    dialog.append(head, status, body);
    return { dialog, status, body };
  }

  function start(host) {
    const { dialog, status, body } = settingsDialog();
    const opener = element('button', 'settings-open', t('settings'));
    opener.type = 'button';
    opener.setAttribute('aria-haspopup', 'dialog');

    async function refresh() {
      const settings = await readSettings();
      if (settings.status !== undefined) {
        const why = settings.status ? t('settingsUnreadableStatus', settings.status) : t('settingsUnreadable');
        body.replaceChildren(element('p', 'settings-problem', why));
        return;
      }
      body.replaceChildren(devicesPart(settings.devices, remove), foldersPart(settings.folders),
        passwordPart(settings.password), accessPart(settings.access));
    }

    async function remove(device, button) {
      const name = device.name || t('thisDevice');
      if (device.current && !confirm(t('confirmRemoveSelf', name))) return;
      button.disabled = true;
      let answer = null;
      try {
        answer = await removeRequest(device.id);
      } catch {
        // said below
      }
      // Without its device this browser is signed out.
      if (answer && (answer.status === 401 || (answer.ok && device.current))) {
        location.assign('/signin.html');
        return;
      }
      if (answer && (answer.ok || answer.status === 404)) status.textContent = t('removed', name);
      else status.textContent = answer ? t('notRemovedStatus', name, answer.status) : t('notRemoved', name);
      await refresh();
    }

    opener.addEventListener('click', async () => {
      status.textContent = '';
      body.replaceChildren(element('p', null, t('readingSettings')));
      dialog.showModal();
      await refresh();
    });
    dialog.addEventListener('close', () => opener.focus());
    host.replaceChildren(opener);
    document.body.appendChild(dialog);
    host.hidden = false;
  }

  async function whenOwner() {
    const host = document.getElementById('settings');
    if (!host || typeof window.vireonMe !== 'function') return;
    const me = await window.vireonMe();
    if (me && me.owner === true) start(host);
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', whenOwner);
  else whenOwner();
})();

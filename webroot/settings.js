// Settings, on the page opened on the PC itself (me.js says owner): a button
// in the header opens a dialog with the devices let in (each can be removed),
// the shared folders, whether a password is set and the access mode, as
// "/api/devices" tells them. Every text from the server goes in as text.
'use strict';

(function () {
  const DEVICES_URL = '/api/devices';
  const REMOVE_URL = '/api/devices/remove';
  const ACCESS = {
    paired: 'Paired devices only. A device gets in with a one-time link from this computer: the link the ' +
      'server prints, Open in the tray menu, or the QR code under "Open on your phone". With a password ' +
      'set, signing in with it works too.',
    password: 'Password. A device gets in only by signing in with the password; one-time links and ' +
      'pairing codes are off.',
    open: 'Open. Every device that [server] allow admits can search and download the shared folders ' +
      'without signing in, as long as no password is set.',
  };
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
    if (!Number.isFinite(seconds) || seconds <= 0) return document.createTextNode('never');
    const date = new Date(seconds * 1000);
    const node = element('time', null, date.toLocaleString(undefined, DATE_FORMAT));
    node.dateTime = date.toISOString();
    return node;
  }

  function fact(list, label, value) {
    const row = element('div');
    row.append(element('dt', null, label + ':'), element('dd'));
    row.lastChild.append(value);
    list.appendChild(row);
  }

  function deviceItem(device, remove) {
    const item = element('li', device.current ? 'device current' : 'device');
    const head = element('div', 'device-head');
    const name = element('strong', 'device-name', device.name || 'Unnamed device');
    head.appendChild(name);
    if (device.current) head.appendChild(element('span', 'badge', 'this device'));
    const facts = element('dl', 'device-facts');
    fact(facts, 'Let in', timeOf(device.added));
    fact(facts, 'Last seen', timeOf(device.lastseen));
    fact(facts, 'Address', device.address || 'unknown');
    const button = element('button', 'device-remove', 'Remove');
    button.type = 'button';
    button.setAttribute('aria-label', 'Remove ' + name.textContent);
    button.addEventListener('click', () => remove(device, button));
    item.append(head, facts, button);
    return item;
  }

  function devicesPart(devices, remove) {
    if (devices.length === 0) return section('Devices let in', element('p', null, 'No device is let in.'));
    const list = element('ul', 'devices');
    list.id = 'devices';
    for (const device of devices) list.appendChild(deviceItem(device, remove));
    return section('Devices let in', list);
  }

  function foldersPart(folders) {
    if (folders.length === 0) return section('Shared folders', element('p', null, 'No folder is shared.'));
    const list = element('ul', 'folders');
    list.id = 'folders';
    for (const folder of folders) list.appendChild(element('li', null, folder));
    const how = element('p', 'settings-how');
    how.append('Set them with ', code('dirs='), ' in the [settings] part of Vireon\'s configuration file.');
    return section('Shared folders', list, how);
  }

  function passwordPart(isSet) {
    const text = element('p');
    text.id = 'settings-password';
    if (isSet) text.append('A password is set. ', code('vireon -setpassword'), ' changes it.');
    else text.append('No password is set: devices get in only with a link from this computer. ',
      code('vireon -setpassword'), ' sets one (for signing in by password, and for scripts such as curl).');
    return section('Password', text);
  }

  function accessPart(mode) {
    const text = element('p', null, ACCESS[mode] || `"${mode}"`);
    text.id = 'settings-access';
    const how = element('p', 'settings-how');
    how.append('Set with ', code('access='), ' (paired, password or open) in the [server] part of the ' +
      'configuration file.');
    return section('Access', text, how);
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
    const title = element('h2', null, 'Settings');
    title.id = 'settingstitle';
    const close = element('button', 'settings-close', 'Close');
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
    const opener = element('button', 'settings-open', 'Settings');
    opener.type = 'button';
    opener.setAttribute('aria-haspopup', 'dialog');

    async function refresh() {
      const settings = await readSettings();
      if (settings.status !== undefined) {
        const why = settings.status ? ` (the server answered ${settings.status})` : '';
        body.replaceChildren(element('p', 'settings-problem', 'The settings could not be read' + why + '.'));
        return;
      }
      body.replaceChildren(devicesPart(settings.devices, remove), foldersPart(settings.folders),
        passwordPart(settings.password), accessPart(settings.access));
    }

    async function remove(device, button) {
      const name = device.name || 'this device';
      if (device.current && !confirm(`Remove this device (${name})? This browser will have to sign in again.`)) return;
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
      if (answer && (answer.ok || answer.status === 404)) status.textContent = `Removed ${name}.`;
      else status.textContent = `${name} could not be removed` + (answer ? ` (the server answered ${answer.status}).` : '.');
      await refresh();
    }

    opener.addEventListener('click', async () => {
      status.textContent = '';
      body.replaceChildren(element('p', null, 'Reading the settings…'));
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

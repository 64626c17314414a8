// "Open on your phone": on the page opened on the PC itself (me.js says
// owner), a button in the header that gets a one-time pairing code from the
// server ("POST /phone") and shows the address a phone on the same network
// opens with it, as a QR code. Opening that address lets the phone in. Each
// code works once and for a few minutes; "New code" gets another. The QR
// encoder is loaded only when a code is shown.
'use strict';

(function () {
  const CODE_URL = '/phone';
  const ENCODER_URL = '/vendor/qrcode-generator/qrcode.js';
  // Light modules around the code that scanners need to find it.
  const QUIET_MODULES = 4;
  const SVG_NS = 'http://www.w3.org/2000/svg';
  const DEFAULT_LIFETIME_S = 600;
  const t = window.vireonTexts.t;

  // A fresh code: {urls: [...], labels: [...], expires: seconds} (a label
  // per URL: the network it is on, "Wi-Fi", "Ethernet", "VPN", ...); {off: true} when the
  // server makes none by its setting ([server] access other than paired);
  // null when it gives none.
  async function newCode() {
    try {
      const answer = await fetch(CODE_URL, { method: 'POST', cache: 'no-store' });
      if (answer.status === 409) return { off: true };
      if (!answer.ok) return null;
      const body = await answer.json();
      if (!body || !Array.isArray(body.urls)) return null;
      const labels = Array.isArray(body.labels) ? body.labels : [];
      const choices = body.urls.map((url, index) => ({ url, label: labels[index] }))
        .filter((choice) => typeof choice.url === 'string' && /^http:\/\//.test(choice.url));
      const expires = Number.isFinite(body.expires) && body.expires > 0 ? body.expires : DEFAULT_LIFETIME_S;
      return {
        urls: choices.map((choice) => choice.url),
        labels: choices.map((choice) => (typeof choice.label === 'string' ? choice.label : '')),
        expires,
      };
    } catch {
      return null;
    }
  }

  function loadEncoder() {
    if (typeof window.qrcode === 'function') return Promise.resolve(window.qrcode);
    return new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = ENCODER_URL;
      script.onload = () => resolve(window.qrcode);
      script.onerror = () => reject(new Error('the QR encoder did not load'));
      document.head.appendChild(script);
    });
  }

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function svgElement(tag, attributes) {
    const node = document.createElementNS(SVG_NS, tag);
    for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
    return node;
  }

  // The QR code of `text` as an SVG: dark modules on white whatever the
  // page's colours, since phone cameras read dark on light.
  function qrSvg(encoder, text) {
    const code = encoder(0, 'M');
    code.addData(text);
    code.make();
    const count = code.getModuleCount();
    const size = count + 2 * QUIET_MODULES;
    let path = '';
    for (let row = 0; row < count; row++) {
      for (let column = 0; column < count; column++) {
        if (code.isDark(row, column)) path += `M${column + QUIET_MODULES} ${row + QUIET_MODULES}h1v1h-1z`;
      }
    }
    const svg = svgElement('svg', {
      viewBox: `0 0 ${size} ${size}`, 'shape-rendering': 'crispEdges', role: 'img',
      'aria-label': t('qrOf', text), class: 'phone-qr',
    });
    svg.appendChild(svgElement('rect', { width: size, height: size, fill: '#ffffff' }));
    svg.appendChild(svgElement('path', { d: path, fill: '#000000' }));
    return svg;
  }

  function hostOf(url) {
    try {
      return new URL(url).hostname;
    } catch {
      return url;
    }
  }

  // One choice per network address when there are several (a PC on Wi-Fi
  // and a VPN, say), labelled with its network and address; the server
  // lists the likely home network first.
  function urlChoices(urls, labels, show) {
    const list = element('div', 'phone-choices');
    list.setAttribute('role', 'radiogroup');
    list.setAttribute('aria-label', t('networkAddress'));
    urls.forEach((url, index) => {
      const label = element('label');
      const radio = element('input');
      radio.type = 'radio';
      radio.name = 'phoneurl';
      radio.value = url;
      radio.checked = index === 0;
      radio.addEventListener('change', () => show(url));
      const network = labels[index] ? labels[index] + ': ' : '';
      label.append(radio, ' ' + network + hostOf(url));
      list.appendChild(label);
    });
    return list;
  }

  function minutes(seconds) {
    const count = Math.max(1, Math.round(seconds / 60));
    return count === 1 ? t('minuteOne') : t('minutes', count);
  }

  // What the panel shows for one code; `renew` asks for the next one.
  function codeView(code, encoder, renew) {
    const view = element('div', 'phone-code');
    if (code.urls.length === 0) {
      view.appendChild(element('p', null, t('phoneLocalOnly')));
      return view;
    }
    view.appendChild(element('p', null, t('phoneScan')));
    const picture = element('div', 'phone-picture');
    const shown = element('p', 'phone-url');
    shown.id = 'phone-url';
    const show = (url) => {
      shown.textContent = url;
      picture.replaceChildren(encoder ? qrSvg(encoder, url) : element('p', null, t('qrMissing')));
    };
    if (code.urls.length > 1) view.appendChild(urlChoices(code.urls, code.labels, show));
    const validity = element('p', 'phone-validity', t('codeValidity', minutes(code.expires)));
    view.append(picture, shown, validity, newCodeButton(renew));
    view.appendChild(element('p', 'phone-note', t('firewall')));
    show(code.urls[0]);
    setTimeout(() => {
      if (!view.isConnected) return;
      picture.replaceChildren(element('p', 'phone-expired', t('codeExpired')));
      shown.textContent = '';
    }, code.expires * 1000);
    return view;
  }

  function newCodeButton(renew) {
    const button = element('button', 'phone-new', t('newCode'));
    button.type = 'button';
    button.addEventListener('click', renew);
    return button;
  }

  function failedView(renew) {
    const view = element('div', 'phone-code');
    view.appendChild(element('p', null, t('noCode')));
    view.appendChild(newCodeButton(renew));
    return view;
  }

  function pairingOffView() {
    const view = element('div', 'phone-code');
    view.appendChild(element('p', null, t('pairingOff')));
    return view;
  }

  // Fills the panel with a fresh code; the first time it loads the encoder.
  async function showNewCode(panel) {
    panel.setAttribute('aria-busy', 'true');
    if (!panel.firstChild) panel.appendChild(element('p', null, t('gettingCode')));
    const renew = () => showNewCode(panel);
    const code = await newCode();
    const encoder = code && code.urls && code.urls.length > 0 ? await loadEncoder().catch(() => null) : null;
    // "New code" pressed: the focus stays on the new one rather than falling
    // out of the panel with the old.
    const hadFocus = panel.contains(document.activeElement);
    let view = failedView(renew);
    if (code && code.off) view = pairingOffView();
    else if (code) view = codeView(code, encoder, renew);
    panel.replaceChildren(view);
    panel.removeAttribute('aria-busy');
    if (hadFocus) panel.querySelector('.phone-new')?.focus();
  }

  function phoneBox() {
    const box = element('details', 'phone-box');
    box.appendChild(element('summary', null, t('openOnPhone')));
    const panel = element('div', 'phone-panel');
    panel.setAttribute('aria-live', 'polite');
    box.appendChild(panel);
    // A code is made when asked for, not on every page load.
    box.addEventListener('toggle', () => {
      if (box.open && !panel.dataset.asked) {
        panel.dataset.asked = '1';
        showNewCode(panel);
      }
    });
    box.addEventListener('keydown', (event) => {
      if (event.key === 'Escape' && box.open) {
        box.open = false;
        box.querySelector('summary').focus();
      }
    });
    return box;
  }

  async function start() {
    const host = document.getElementById('phone');
    if (!host || typeof window.vireonMe !== 'function') return;
    const me = await window.vireonMe();
    if (!me || me.owner !== true) return;
    host.replaceChildren(phoneBox());
    host.hidden = false;
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();

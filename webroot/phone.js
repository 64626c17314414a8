// "Open on your phone": on the page opened on the PC itself, a button in the
// header that shows the addresses a phone on the same network opens, with a
// QR code of the chosen one. The server answers "/phone" only to a browser on
// this computer; anywhere else the element stays hidden. The QR encoder is
// loaded only when it is needed.
'use strict';

(function () {
  const ANSWER_URL = '/phone';
  const ENCODER_URL = '/vendor/qrcode-generator/qrcode.js';
  // Light modules around the code that scanners need to find it.
  const QUIET_MODULES = 4;
  const SVG_NS = 'http://www.w3.org/2000/svg';

  // The network URLs, or null when this page is not on the PC itself (or the
  // server says nothing).
  async function networkUrls() {
    try {
      const answer = await fetch(ANSWER_URL, { cache: 'no-store' });
      if (!answer.ok) return null;
      const body = await answer.json();
      if (!body || !Array.isArray(body.urls)) return null;
      return body.urls.filter((url) => typeof url === 'string' && /^http:\/\//.test(url));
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
      'aria-label': 'QR code of ' + text, class: 'phone-qr',
    });
    svg.appendChild(svgElement('rect', { width: size, height: size, fill: '#ffffff' }));
    svg.appendChild(svgElement('path', { d: path, fill: '#000000' }));
    return svg;
  }

  // One choice per URL when there are several (a PC on Wi-Fi and a VPN, say).
  function urlChoices(urls, show) {
    const list = element('div', 'phone-choices');
    list.setAttribute('role', 'radiogroup');
    list.setAttribute('aria-label', 'Address');
    urls.forEach((url, index) => {
      const label = element('label');
      const radio = element('input');
      radio.type = 'radio';
      radio.name = 'phoneurl';
      radio.value = url;
      radio.checked = index === 0;
      radio.addEventListener('change', () => show(url));
      label.append(radio, ' ' + url);
      list.appendChild(label);
    });
    return list;
  }

  function panelFor(urls, encoder) {
    const panel = element('div', 'phone-panel');
    if (urls.length === 0) {
      panel.appendChild(element('p', null, 'This server listens on this computer alone ([server] address), ' +
        'so a phone cannot reach it.'));
      return panel;
    }
    panel.appendChild(element('p', null, 'On a phone on the same network (Wi-Fi) as this computer, scan the ' +
      'code with the camera or type the address in the browser.'));
    const picture = element('div', 'phone-picture');
    const shown = element('p', 'phone-url');
    shown.id = 'phone-url';
    const show = (url) => {
      shown.textContent = url;
      picture.replaceChildren(encoder ? qrSvg(encoder, url) : element('p', null, 'The QR code cannot be shown.'));
    };
    if (urls.length > 1) panel.appendChild(urlChoices(urls, show));
    panel.append(picture, shown);
    panel.appendChild(element('p', 'phone-note', 'Nothing opens? The computer\'s firewall may block the ' +
      'port: allow vireon for private networks.'));
    show(urls[0]);
    return panel;
  }

  async function start() {
    const host = document.getElementById('phone');
    if (!host) return;
    const urls = await networkUrls();
    if (urls === null) return;
    let encoder = null;
    if (urls.length > 0) encoder = await loadEncoder().catch(() => null);
    const box = element('details', 'phone-box');
    box.appendChild(element('summary', null, 'Open on your phone'));
    box.appendChild(panelFor(urls, encoder));
    box.addEventListener('keydown', (event) => {
      if (event.key === 'Escape' && box.open) {
        box.open = false;
        box.querySelector('summary').focus();
      }
    });
    host.replaceChildren(box);
    host.hidden = false;
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();

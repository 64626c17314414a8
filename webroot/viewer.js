// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer over the page: one picture, film or piece of music of a folder
// large, with the ones before and after it a button, an arrow key or a swipe
// away. It only draws; the search page keeps which file is open in its URL
// and is told of every step through onStep and onClose.
'use strict';

window.vireonViewer = (function () {
  // A horizontal move at least this long (px) that is mostly sideways is a swipe.
  const SWIPE_PX = 50;

  const t = window.vireonTexts.t;
  const byId = (id) => document.getElementById(id);
  const box = byId('viewer');
  const stage = byId('viewer-stage');
  const title = byId('viewer-name');
  const position = byId('viewer-position');
  const download = byId('viewer-download');
  const prevButton = byId('viewer-prev');
  const nextButton = byId('viewer-next');
  const closeButton = byId('viewer-close');

  let items = [];
  let index = -1;
  let handlers = { onStep() {}, onClose() {} };
  let returnFocus = null;

  function media(item) {
    if (item.kind === 'image') {
      const img = document.createElement('img');
      img.alt = item.name;
      img.src = item.inline;
      return img;
    }
    const player = document.createElement(item.kind === 'video' ? 'video' : 'audio');
    player.controls = true;
    player.preload = 'metadata';
    player.src = item.inline;
    return player;
  }

  function draw() {
    const item = items[index];
    stage.replaceChildren(media(item));
    title.textContent = item.name;
    position.textContent = items.length > 1 ? t('position', index + 1, items.length) : '';
    download.hidden = !item.download;
    if (item.download) {
      download.setAttribute('href', item.download);
      download.setAttribute('aria-label', t('downloadName', item.name));
    }
    prevButton.disabled = index === 0;
    nextButton.disabled = index === items.length - 1;
  }

  // Shows items[at]; a viewer already open keeps its focus.
  function show(list, at, on) {
    items = list;
    index = at;
    handlers = on;
    const opening = box.hidden;
    if (opening) returnFocus = document.activeElement;
    box.hidden = false;
    document.body.classList.add('viewing');
    draw();
    if (opening) closeButton.focus();
  }

  function hide() {
    if (box.hidden) return;
    box.hidden = true;
    document.body.classList.remove('viewing');
    stage.replaceChildren();  // stops a film or a song that plays
    if (returnFocus && returnFocus.isConnected) returnFocus.focus();
    returnFocus = null;
  }

  function step(by) {
    const next = index + by;
    if (box.hidden || next < 0 || next >= items.length) return;
    index = next;
    draw();
    handlers.onStep(index);
  }

  function onKey(event) {
    if (box.hidden || event.altKey || event.ctrlKey || event.metaKey) return;
    if (event.key === 'Escape') handlers.onClose();
    else if (event.key === 'ArrowLeft') step(-1);
    else if (event.key === 'ArrowRight') step(1);
    else return;
    event.preventDefault();
    event.stopPropagation();
  }

  // A swipe on the stage: pointer events cover touch, pen and mouse alike.
  let swipeStart = null;
  stage.addEventListener('pointerdown', (event) => {
    swipeStart = { x: event.clientX, y: event.clientY };
  });
  stage.addEventListener('pointerup', (event) => {
    if (!swipeStart) return;
    const dx = event.clientX - swipeStart.x;
    const dy = event.clientY - swipeStart.y;
    swipeStart = null;
    if (Math.abs(dx) >= SWIPE_PX && Math.abs(dx) > 2 * Math.abs(dy)) step(dx < 0 ? 1 : -1);
  });
  stage.addEventListener('pointercancel', () => { swipeStart = null; });

  prevButton.addEventListener('click', () => step(-1));
  nextButton.addEventListener('click', () => step(1));
  closeButton.addEventListener('click', () => handlers.onClose());
  document.addEventListener('keydown', onKey, true);

  return { show, hide, get open() { return !box.hidden; } };
})();

// The sign-in page: says why the last try failed, from "?failed=" in its
// address (the server's redirect after a failed sign-in sets it).
'use strict';

(function () {
  const MESSAGES = {
    password: 'That password is not right. Try again.',
    wait: 'Too many tries. Wait a moment, then try again.',
    code: 'This sign-in or pairing link was used already or has expired. Ask for a new one on the ' +
      'computer: "New code" under "Open on your phone", or the link the server prints.',
    nopassword: 'No password is set on this computer, so signing in with one is not possible. ' +
      'Open the link the server printed on the computer, or pair this device from the computer\'s ' +
      'page ("Open on your phone").',
  };

  function start() {
    const query = new URLSearchParams(location.search);
    const reason = query.get('failed');
    let message = Object.prototype.hasOwnProperty.call(MESSAGES, reason) ? MESSAGES[reason] : '';
    // The server says how long the wait is.
    const seconds = Number(query.get('seconds'));
    if (reason === 'wait' && Number.isInteger(seconds) && seconds > 0) {
      message = `Too many tries. Wait ${seconds === 1 ? 'a second' : seconds + ' seconds'}, then try again.`;
    }
    const password = document.getElementById('password');
    if (message) {
      document.getElementById('problemtext').textContent = message;
      document.getElementById('problem').hidden = false;
    }
    // A phone's keyboard would cover the message and the other ways in; on a
    // larger screen the field gets the focus at once.
    if (!matchMedia('(pointer: coarse)').matches) password.focus();
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();

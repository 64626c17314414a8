// The sign-in page: says why the last try failed, from "?failed=" in its
// address (the server's redirect after a failed sign-in sets it).
'use strict';

(function () {
  const t = window.vireonTexts.t;
  // The text for each reason.
  const MESSAGES = { password: 'wrongPassword', wait: 'tooManyTries', code: 'linkUsed', nopassword: 'noPasswordSet' };

  function start() {
    const query = new URLSearchParams(location.search);
    const reason = query.get('failed');
    let message = Object.prototype.hasOwnProperty.call(MESSAGES, reason) ? t(MESSAGES[reason]) : '';
    // The server says how long the wait is.
    const seconds = Number(query.get('seconds'));
    if (reason === 'wait' && Number.isInteger(seconds) && seconds > 0) {
      message = t('tooManyTriesWait', seconds === 1 ? t('secondOne') : t('seconds', seconds));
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

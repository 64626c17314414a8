// Who this page is for, asked once for the scripts that need it: the answer
// of "/api/me" ({"device", "owner", "access", "password"}), or null when the
// server gives none. "owner" is true only for a browser signed in on the PC
// itself; the phone panel and the settings show only then. A 401 means this
// browser is no longer let in (its device was removed) although the page
// came, from the browser's cache say: it goes to the sign-in page.
'use strict';

window.vireonMe = (function () {
  let asked = null;
  return function () {
    if (!asked) {
      asked = fetch('/api/me', { cache: 'no-store' })
        .then((answer) => {
          if (answer.status === 401) location.replace('/signin.html');
          return answer.ok ? answer.json() : null;
        })
        .then((body) => (body && typeof body === 'object' ? body : null))
        .catch(() => null);
    }
    return asked;
  };
})();

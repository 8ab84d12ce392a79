'use strict';
// The sign-in gate: before anything goes through the online account (a share
// link, Share Progress, the phone companion, publishing) this computer must be
// signed in to it. When it is not, a dialog signs it in; the password goes to
// the engine on its standard input and its field is emptied after every
// attempt, the e-mail stays.

var VekraShareGate = K.provide('VekraShareGate', (function () {
  var WHY = {
    'Share Progress': 'Sign in once: Vekra shares right after.',
    'Vekra Go on your phone': 'Sign in once: Vekra turns it on right after.',
    Publishing: 'Sign in once: Vekra publishes right after.',
    Publish: 'Sign in once: Vekra publishes right after.',
  };
  function esc(v) { return K.esc(v); }
  function last(e) { return (lastLine(e)).replace(/^Error: /, ''); }
  function route() { return engine.store('follow', 'route', '', '').then(function (a) { return a && typeof a === 'object' ? a : null; }, function () { return null; }); }
  // The route says whether an e-mail and a server are set (true or false) or gives them as text: only a text is used.
  function text(v) { return typeof v === 'string' ? v : ''; }
  function ensure(purpose) {
    return route().then(function (r) {
      if (!r || r.can) return true;
      return ask(String(purpose || 'A share link'), r);
    });
  }
  function ask(purpose, r) {
    return new Promise(function (resolve) {
      var done = false;
      function end(x) { if (done) return; done = true; resolve(x); }
      var what = purpose === 'Share Progress' ? 'Share Progress' : purpose === 'Vekra Go on your phone' ? 'Vekra Go on your phone' : /^Publish/.test(purpose) ? 'Publishing' : 'A share link';
      var dlg = K.dialog({
        title: 'Sign In to Share',
        body: '<p>' + esc(what + ' goes through your Vekra Online account, and this computer is not signed in to it yet. ' + (WHY[purpose] || 'Sign in once: Vekra makes the link right after.')) + '</p>' +
          '<p>What you share is locked on this computer before it leaves: Vekra Online cannot read it.</p>' +
          '<label class="cfield"><span>Email</span><input type="email" id="sg-email" autocomplete="username" value="' + esc(text(r.email)) + '"></label>' +
          '<label class="cfield"><span>Password</span><input type="password" id="sg-pass" autocomplete="current-password"></label><p class="serr" id="sg-err" role="alert"></p>',
        actions: '<button type="button" class="btn" data-kclose>Cancel</button><button type="button" class="btn go" id="sg-go">Sign In and Share</button>',
        onclose: function () { var p = document.getElementById('sg-pass'); if (p) p.value = ''; end(false); },
      });
      var email = dlg.el.querySelector('#sg-email'), pass = dlg.el.querySelector('#sg-pass'), err = dlg.el.querySelector('#sg-err'), go = dlg.el.querySelector('#sg-go');
      if (text(r.email)) pass.focus();
      function submit() {
        var e = String(email.value || '').trim(), p = String(pass.value || '');
        if (!e || !p) { err.textContent = 'Type the email and the password of your Vekra Online account.'; return; }
        // The password leaves the field at this attempt, whatever the answer.
        pass.value = '';
        go.disabled = true; go.textContent = 'Signing In…'; err.textContent = '';
        engine.store('online', 'link', '', { email: e, password: p, server: text(r.server) }).then(function () {
          p = '';
          return route().then(function (again) {
            if (again && again.can) { end(true); dlg.close(); K.toast('This computer is signed in to Vekra Online. Sharing now.', 4000); return; }
            err.textContent = (again && again.why) || 'Signed in, but this computer still cannot share. Try again in a moment.';
          });
        }, function (x) { p = ''; err.textContent = last(x); }).then(function () { pass.value = ''; go.disabled = false; go.textContent = 'Sign In and Share'; });
      }
      go.addEventListener('click', submit);
      pass.addEventListener('keydown', function (ev) { if (ev.key === 'Enter') { ev.preventDefault(); submit(); } });
    });
  }
  return { ensure: ensure, ask: ensure, route: route };
})());

// The messenger panel's start-up.
import { $, err } from './dom.js';
import { bridge, onBridgeEvent } from './bridge.js';
import { setupPasswordEyes } from './password-eye.js';
import { setupSplitter } from './splitter.js';
import { setupSignin, showSigninView } from './signin.js';
import { refreshInbox } from './list.js';
import { setupSearch } from './phone-lookup.js';
import { setupThreadPane } from './thread.js';
import { setupComposer } from './composer.js';
import { setupAddModal } from './add-contact.js';
import { setupPeerModal } from './peer-modal.js';
import { setupSettings } from './settings.js';
// UPDATE BANNER: import { setupUpdateBanner } from './updates/banner.js'; once that module exists.

function registerServiceWorker() {
  if (!('serviceWorker' in navigator)) return;
  window.addEventListener('load', () => {
    navigator.serviceWorker.register('/messenger/sw.js').catch((e) => console.warn('[kestro] sw register failed:', e));
  });
}

function start() {
  document.body.classList.add('signed-out');
  document.body.classList.remove('signed-in');
  setupPasswordEyes();
  setupSplitter();
  setupSignin();
  setupSearch();
  setupThreadPane();
  setupComposer();
  setupAddModal();
  setupPeerModal();
  setupSettings();
  showSigninView('splash');
  registerServiceWorker();

  if (!bridge()) {
    err($('signinErr'), 'sidebar bridge unavailable');
  } else {
    onBridgeEvent('kestro-message', () => refreshInbox());
  }
  // UPDATE BANNER: setupUpdateBanner(); belongs here, at the end of start-up.
}

start();

// The messenger panel's start-up.
import { $, err } from './dom.js';
import { bridge, onBridgeEvent } from './bridge.js';
import { setupPasswordEyes } from './password-eye.js';
import { setupSplitter } from './splitter.js';
import { setupSignin, showSigninView } from './signin.js';
import { refreshInbox, setupContactsList } from './list.js';
import { setupSearch } from './phone-lookup.js';
import { setupThreadPane } from './thread.js';
import { setupComposer } from './composer.js';
import { setupAddModal } from './add-contact.js';
import { setupPeerModal } from './peer-modal.js';
import { setupSettings, showSettingsPane } from './settings.js';
import { setupUpdateBanner } from './updates/banner.js';
import { setupAboutPane } from './updates/about.js';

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
  setupContactsList();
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
  setupAboutPane(document, { showSettingsPane });
  setupUpdateBanner();
}

start();

// The messenger panel's start-up: views register with the redraw hub once, bridge events go to
// the actions in a declared order.
import { $, err } from './core/dom.js';
import { bridge, routeBridgeEvents } from './core/bridge-call.js';
import { changed } from './core/redraw.js';
import * as inbox from './actions/inbox.js';
import * as notify from './actions/notify.js';
import * as profiles from './actions/profiles.js';
import * as groups from './actions/groups.js';
import * as requests from './actions/requests.js';
import * as session from './actions/session.js';
import * as disappearing from './actions/disappearing.js';
import { storageChanged } from './actions/storage.js';
import { uploadProgress } from './actions/files.js';
import { deliveryReported } from './actions/delivery.js';
import { indexProgress } from './actions/search.js';
import { setupFileServersPane } from './views/settings/file-servers.js';
import { setupCalls } from './actions/calls.js';
import { setupPasswordEyes } from './views/password-eye.js';
import { setupSplitter } from './views/splitter.js';
import { setupSignin, showSigninView } from './views/signin.js';
import { setupFolderTabs } from './views/folder-tabs.js';
import { setupList } from './views/list.js';
import { setupSearch } from './views/search.js';
import { setupThreadPane } from './views/thread.js';
import { setupComposer } from './views/composer.js';
import { setupCamera } from './views/camera.js';
import { setupVoiceRecorder } from './views/voice-recorder.js';
import { setupRequestBar } from './views/request-bar.js';
import { setupAddModal } from './views/add-contact.js';
import { setupPeerDialog } from './views/peer-dialog.js';
import { setupRoomDialog } from './views/room-dialog.js';
import { setupNewGroup } from './views/new-group.js';
import { setupFoldersManager } from './views/folders-manager.js';
import { setupSettings, showSettingsPane } from './views/settings.js';
import { setupAvatarMenu } from './views/settings/avatar-menu.js';
import { setupQrCard } from './views/settings/qr-card.js';
import { setupFloatingSettings } from './views/settings/floating.js';
import { setupAutoSave } from './views/settings/autosave.js';
import { relaysStatusChanged, setupRelaysPane } from './views/settings/relays.js';
import { setupNotificationsPane } from './views/settings/notifications.js';
import { setupStorageNotice } from './views/storage-notice.js';
import { setupUnread } from './views/unread.js';
import { setupUpdateBanner } from './updates/banner.js';
import { setupAboutPane } from './updates/about.js';

// Every bridge event the panel takes, and what handles it, in the order listed. The actions that
// change the state say what changed, and the views subscribed to it draw; the unread view draws
// in every pass.
const BRIDGE_EVENTS = {
  'kestro-message': [
    groups.roomRecordArrived, // a group's members and newest name, for its label
    inbox.messageArrived, // into its conversation
    inbox.messageSeen, // read at once when its conversation is open in front of the user
    requests.messageArrived, // a stranger's conversation is a request
    profiles.peerSeen, // the sender's profile is wanted for their label
    requests.tellArrival, // a request in the one summary, else notified (reads the conversation the inbox changed)
    disappearing.timerArrived, // a timer message sets its conversation's timer
  ],
  'kestro-expired': [
    inbox.refreshInbox, // the conversations read again without them
    notify.messagesExpired, // and no notification keeps showing one
  ],
  'kestro-known-peer': [requests.peerKnown],
  'kestro-profile': [
    profiles.profileArrived, // kept in the state
    notify.profileArrived, // a notification showing for the peer takes the name from the state
  ],
  'kestro-status-update': [
    session.statusChanged, // a new identity starts its session (its news from now, its kept profiles)
    relaysStatusChanged, // an open Relays pane shows the sockets' states
  ],
  'kestro-storage': [storageChanged],
  'kestro-upload': [uploadProgress], // an upload's progress bar
  'kestro-delivery': [deliveryReported], // a member's inbox reached late, or not at all
  'kestro-search-index': [indexProgress], // how far the word index of older messages has got
};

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
  // Views draw in this order within a pass.
  setupSignin();
  setupFolderTabs();
  setupList();
  setupSearch();
  setupThreadPane();
  setupRequestBar();
  setupComposer();
  setupCamera();
  setupVoiceRecorder();
  setupAddModal();
  setupPeerDialog();
  setupRoomDialog();
  setupNewGroup();
  setupFoldersManager();
  setupSettings();
  setupStorageNotice();
  setupAvatarMenu();
  setupQrCard();
  setupFloatingSettings();
  setupAutoSave();
  setupRelaysPane();
  setupFileServersPane();
  setupNotificationsPane();
  setupUnread();
  showSigninView('splash');
  changed('ready');
  registerServiceWorker();

  if (!bridge()) {
    err($('signinErr'), 'sidebar bridge unavailable');
  } else {
    routeBridgeEvents(BRIDGE_EVENTS);
  }
  notify.setupNotifications();
  setupAboutPane(document, { showSettingsPane });
  setupUpdateBanner();
  setupCalls();
  document.addEventListener('kestro-call-request', (ev) => requests.strangerRang(ev.detail));
  // The window back in front: the open conversation is read.
  window.addEventListener('focus', inbox.readOpenIfSeen);
  document.addEventListener('visibilitychange', inbox.readOpenIfSeen);
}

start();

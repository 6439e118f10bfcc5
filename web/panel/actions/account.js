// Account actions behind the settings window: profile, phone link, discovery, seed phrase and
// cloud backup. Each returns the bridge's envelope; the settings panes decide what to show.
import { call } from '../core/bridge-call.js';
import { state } from '../core/state.js';
import { USERNAME } from '../../shared/profile-rules.js';

export const getProfile = () => call('getProfile');
export const getPhone = () => call('getPhone');
export const setPhone = (phone) => call('setPhone', { phone });
export const clearPhone = () => call('clearPhone', { forget: true });
export const setPhoneDiscoverable = (discoverable) => call('setPhoneDiscoverable', { discoverable });
export const hasBackup = () => call('hasBackup');
export const getBackup = (password) => call('getBackup', { password });
export const exportKey = (password, accountPassword) => call('exportKey', { password, accountPassword });
export const hasCloudBackup = () => call('hasCloudBackup');
export const publishCloudBackup = (password) => call('publishCloudBackup', { password });
export const removeCloudBackup = () => call('removeCloudBackup');
export const uploadPicture = (file) => call('uploadPicture', { file });

export function updateProfile(fields) {
  return call('updateProfile', fields);
}

// The name picked at sign-up becomes the new profile's display name, and its username when it is
// one, so the people the user writes to see it instead of a key.
export function publishChosenName(name) {
  const displayName = String(name || '').trim();
  if (!displayName) return Promise.resolve({ ok: true });
  return updateProfile({ displayName, username: USERNAME.test(displayName) ? displayName : '' });
}

// The signed-in account's handle as the panel shows it, or empty.
export function handleText() {
  return String(state.session?.handle || '').trim();
}

// The device's password wrap and account handle in storage, and each account's cloud-backup markers.

export const WRAP_KEY = 'kestro.wrap';
export const HANDLE_KEY = 'kestro.handle';
// The cloud-backup markers are the account's: kept under keys that name its public key. Earlier
// versions kept one pair for the whole device (the legacy keys), taken over by the account that
// wrote the backup event they name.
export const cloudAtKey = (pk) => `kestro.${pk}.cloudBackupAt`;
export const cloudEventKey = (pk) => `kestro.${pk}.cloudBackupEventId`;
export const LEGACY_CLOUD_AT_KEY = 'kestro.cloudBackupAt';
export const LEGACY_CLOUD_EVENT_KEY = 'kestro.cloudBackupEventId';

// The stored wrap: present when the key holds a non-empty text that parses as JSON.
export function readLocalWrap(storage) {
  const text = storage.getText(WRAP_KEY);
  if (!text) return { present: false, wrap: null };
  try {
    return { present: true, wrap: JSON.parse(text) };
  } catch {
    return { present: false, wrap: null };
  }
}

export function readHandle(storage) {
  return storage.getText(HANDLE_KEY) || '';
}

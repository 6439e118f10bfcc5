// The device's password wrap and account handle in storage, and the cloud-backup markers.

export const WRAP_KEY = 'kestro.wrap';
export const HANDLE_KEY = 'kestro.handle';
export const CLOUD_AT_KEY = 'kestro.cloudBackupAt';
export const CLOUD_EVENT_KEY = 'kestro.cloudBackupEventId';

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

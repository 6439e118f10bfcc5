// The user's own profile (kind 0) as the Account pane shows it: the pane's fields read from a
// published content, and the content published from them. Fields other clients set (nip05, lud16,
// website, banner, ...) are kept as they are: Save changes only the fields the pane shows.
import { PICTURE_URL, USERNAME } from '../../shared/profile-rules.js';

const FIELD_MAX = 1000;

/**
 * The pane's fields from a kind-0 content. First and last name are kept beside the display name
 * they make up, read back while they still make it up; otherwise (another client changed it) the
 * display name splits at its first space.
 */
export function fieldsOf(data) {
  const text = (v) => (typeof v === 'string' ? v : '');
  const display = text(data.display_name ?? data.displayName).trim();
  let firstName = text(data.first_name);
  let lastName = text(data.last_name);
  if ([firstName, lastName].filter(Boolean).join(' ') !== display) {
    const cut = display.indexOf(' ');
    firstName = cut > 0 ? display.slice(0, cut) : display;
    lastName = cut > 0 ? display.slice(cut + 1).trim() : '';
  }
  return {
    firstName,
    lastName,
    username: text(data.name),
    displayName: display,
    picture: text(data.picture),
    about: text(data.about),
  };
}

/** The kind-0 content for the pane's fields over the published one; empty fields are removed. */
export function contentFor(published, fields) {
  const out = { ...published };
  const set = (key, value) => {
    if (value) out[key] = value;
    else delete out[key];
  };
  set('name', fields.username);
  set('first_name', fields.firstName);
  set('last_name', fields.lastName);
  set('display_name', fields.displayName);
  set('about', fields.about);
  set('picture', fields.picture);
  delete out.displayName; // an older spelling some clients wrote; display_name replaces it
  return out;
}

/** The fields of an updateProfile payload, checked; raises with the refusal texts. */
export function checkedFields(payload) {
  const take = (v) => (typeof v === 'string' ? v.trim() : '');
  const fields = {
    firstName: take(payload.firstName),
    lastName: take(payload.lastName),
    username: take(payload.username),
    picture: take(payload.picture),
    about: take(payload.about),
  };
  // The same checks as the pane's, for callers other than the pane.
  if (fields.picture && !PICTURE_URL.test(fields.picture)) throw new Error('picture must be a http(s) URL');
  if (fields.username && !USERNAME.test(fields.username)) throw new Error('username is a-z, 0-9, _ (1-30 chars)');
  fields.displayName = [fields.firstName, fields.lastName].filter(Boolean).join(' ') || take(payload.displayName);
  for (const v of Object.values(fields)) if (v.length > FIELD_MAX) throw new Error('profile field too long');
  return fields;
}

// Automatic profile saving: the Save button hides; edits save after a pause or on leaving the
// field, and the indicator follows the button's label. A failed save shows until the next success.
import { $ } from '../../core/dom.js';

const FIELDS = ['profileFirstName', 'profileLastName', 'profileUsername', 'profileAbout', 'profilePicture'];
const PAUSE_MS = 650;
const CLEAR_MS = 2000;

// What the indicator shows for a new Save-button label, given what it shows now.
export function indicatorFor(label, current) {
  const text = String(label || '').trim();
  if (/^(publishing|saving)/i.test(text)) return { state: 'saving', text: 'Saving…' };
  if (/^saved/i.test(text)) return { state: 'saved', text };
  if (text === 'Save' && current === 'Saving…') return { state: 'failed', text: 'Save failed' };
  return null;
}

export function setupAutoSave() {
  const btn = $('saveProfileBtn');
  const ind = $('saveIndicator');
  btn.hidden = true;
  let timer = null;
  let clearTimer = null;
  const save = () => {
    clearTimeout(timer);
    timer = null;
    btn.click();
  };
  for (const id of FIELDS) {
    const field = $(id);
    field.addEventListener('input', () => {
      clearTimeout(timer);
      timer = setTimeout(save, PAUSE_MS);
    });
    field.addEventListener('blur', save);
  }
  new MutationObserver(() => {
    const next = indicatorFor(btn.textContent, ind.textContent);
    if (!next) return;
    ind.textContent = next.text;
    ind.dataset.state = next.state;
    clearTimeout(clearTimer);
    // A failure stays until a save succeeds; a success fades.
    if (next.state === 'saved') {
      clearTimer = setTimeout(() => {
        ind.textContent = '';
        delete ind.dataset.state;
      }, CLEAR_MS);
    }
  }).observe(btn, { childList: true, characterData: true, subtree: true });
}

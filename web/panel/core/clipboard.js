// Copying text to the clipboard. The asynchronous clipboard first; where the engine refuses it
// (the program window's host grants no clipboard permission), the copy command on a selected
// scratch field, which the click that asked for the copy allows. Resolves true when either took it.
import { h } from './dom.js';

export async function copyText(text) {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    // refused: try the copy command
  }
  const scratch = h('textarea', { class: 'clip-scratch', readonly: '', 'aria-hidden': 'true' });
  scratch.value = text;
  document.body.append(scratch);
  scratch.select();
  let copied = false;
  try {
    copied = document.execCommand('copy');
  } catch {
    // clipboard refused
  }
  scratch.remove();
  return copied;
}

// A seed phrase drawn as numbered word cells.
import { h } from '../core/dom.js';

export function seedCells(mnemonic) {
  return String(mnemonic)
    .split(/\s+/)
    .filter(Boolean)
    .map((word, i) => h('span', { class: 'seed-cell' }, [h('small', { text: String(i + 1) }), h('span', { text: word })]));
}

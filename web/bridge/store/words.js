// The words a message is found by, and the terms of a search: one rule for both, so what is typed
// meets what was stored.
//
// Words are lower-cased with their diacritics folded ("Café" and "CAFE" are "cafe"; Cyrillic "й"
// and "ё" read as "и" and "е"). Scripts written with spaces split on anything that is not a letter,
// mark or digit. Chinese, Japanese and Korean runs are indexed as single characters and as every
// pair of neighbours, so a query of two or more of their characters is found by its pairs and one
// of a single character by that character.
import { KIND_REACTION } from '../../shared/reaction.js';
import { KIND_FILE } from '../../shared/file-message.js';

// Runs of letters, marks and digits; within one, the characters of the scripts written without
// spaces (the long vowel mark "ー" belongs to no script of its own) apart from the others.
const CJK = '\\p{Script=Han}\\p{Script=Hiragana}\\p{Script=Katakana}\\p{Script=Hangul}\\u30fc';
const RUN = /[\p{L}\p{M}\p{N}]+/gu;
const HAS_CJK = new RegExp(`[${CJK}]`, 'u');
const CJK_SPLIT = new RegExp(`[${CJK}]+|[^${CJK}]+`, 'gu');
const ASCII = /^[\x00-\x7f]*$/;
const ASCII_RUN = /[a-z0-9]+/g;
// The combining accents of Latin, Greek and Cyrillic letters; the voicing marks of kana stay.
const ACCENTS = /[\u0300-\u036f]/g;

/** The longest word kept; a longer one is kept by its beginning (a prefix search still finds it). */
export const WORD_MAX = 40;
/** The most distinct words one message is indexed by. */
export const WORDS_PER_MESSAGE = 3000;

/** Text as it is indexed: lower case, accents gone, composed again, final sigma as sigma. */
export function fold(text) {
  return text.toLowerCase().normalize('NFD').replace(ACCENTS, '').normalize('NFC').replace(/ς/g, 'σ');
}

// Each run of `text`: {run, start, cjk}.
function* runsOf(text) {
  for (const m of text.matchAll(RUN)) {
    if (!HAS_CJK.test(m[0])) {
      yield { run: m[0], start: m.index, cjk: false };
      continue;
    }
    for (const part of m[0].matchAll(CJK_SPLIT)) yield { run: part[0], start: m.index + part.index, cjk: HAS_CJK.test(part[0]) };
  }
}

const clip = (word) => (word.length > WORD_MAX ? word.slice(0, WORD_MAX) : word);

// Each character of a run and each pair of neighbours: (piece, start, end) for each.
function cjkPieces(run, start, put) {
  const chars = [...run];
  let at = start;
  for (let i = 0; i < chars.length; i++) {
    const next = at + chars[i].length;
    put(chars[i], at, next);
    if (i + 1 < chars.length) put(chars[i] + chars[i + 1], at, next + chars[i + 1].length);
    at = next;
  }
}

/**
 * The indexed pieces of a text with where each lies in it: {word, start, end} (UTF-16 offsets).
 * A run of Chinese, Japanese or Korean characters gives each character and each pair.
 */
export function tokensOf(text) {
  const tokens = [];
  if (typeof text !== 'string' || !text) return tokens;
  const put = (word, start, end) => word && tokens.push({ word, start, end });
  for (const { run, start, cjk } of runsOf(text)) {
    if (cjk) cjkPieces(run, start, put);
    else put(clip(fold(run)), start, start + run.length);
  }
  return tokens;
}

/**
 * The distinct words a text is found by (at most WORDS_PER_MESSAGE): the words of `tokensOf`,
 * worked out on the whole text at once (folding keeps the runs as they were).
 */
export function wordsOf(text) {
  const words = new Set();
  if (typeof text !== 'string' || !text) return [];
  const put = (word) => word && words.add(word);
  if (ASCII.test(text)) {
    for (const m of text.toLowerCase().matchAll(ASCII_RUN)) {
      put(clip(m[0]));
      if (words.size >= WORDS_PER_MESSAGE) break;
    }
    return [...words];
  }
  for (const { run, cjk } of runsOf(fold(text))) {
    if (cjk) cjkPieces(run, 0, put);
    else put(clip(run));
    if (words.size >= WORDS_PER_MESSAGE) break;
  }
  return [...words];
}

const fileName = (tags) => {
  const tag = Array.isArray(tags) ? tags.find((t) => Array.isArray(t) && t[0] === 'name' && typeof t[1] === 'string') : null;
  return tag ? tag[1] : '';
};

/**
 * The text a record is found by: a chat message's text, a file's name; none for a reaction, a
 * conversation's timer notice or a message its author deleted.
 */
export function searchableText(record) {
  if (!record || record.deleted || Number.isSafeInteger(record.timer)) return '';
  if (record.kind === KIND_REACTION) return '';
  if (record.kind === KIND_FILE) return fileName(record.tags);
  return typeof record.text === 'string' ? record.text : '';
}

/**
 * The terms of a search text: {word, prefix}. The last word of Latin-like text is a prefix while
 * it is being typed (no space after it); a run of Chinese, Japanese or Korean gives its pairs (or
 * its one character). Repeated terms are given once.
 */
export function queryTerms(text) {
  const raw = typeof text === 'string' ? text : '';
  const terms = [];
  const seen = new Set();
  const push = (word, prefix) => {
    const key = `${prefix ? 1 : 0}${word}`;
    if (!word || seen.has(key)) return;
    seen.add(key);
    terms.push({ word, prefix });
  };
  const runs = [...runsOf(raw)];
  runs.forEach(({ run, start, cjk }, i) => {
    if (cjk) {
      const chars = [...run];
      if (chars.length === 1) push(chars[0], false);
      for (let j = 0; j + 1 < chars.length; j++) push(chars[j] + chars[j + 1], false);
      return;
    }
    const word = clip(fold(run));
    const last = i === runs.length - 1 && start + run.length === raw.length;
    push(word, last && word.length < WORD_MAX);
  });
  // A word that is also a prefix term is covered by it.
  return terms.filter((t) => t.prefix || !terms.some((o) => o.prefix && o.word === t.word));
}

/** Whether an indexed word meets a term. */
export const meets = (word, term) => (term.prefix ? word.startsWith(term.word) : word === term.word);

/** Whether a message's words meet every term (some term at all). */
export const meetsAll = (words, terms) => terms.length > 0 && terms.every((t) => words.some((w) => meets(w, t)));

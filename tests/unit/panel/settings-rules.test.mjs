// Rules behind the settings window that need no browser: reading address-book entries from
// vCard text, where the floating window goes, what the save indicator shows, the agent line.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import ICAL from 'ical.js';
import { vcardEntries } from '../../../web/panel/models/vcard.js';
import { placement } from '../../../web/panel/views/settings/floating.js';
import { indicatorFor } from '../../../web/panel/views/settings/autosave.js';
import { agentLine } from '../../../web/panel/views/settings/sessions.js';

const card = (...lines) => ['BEGIN:VCARD', 'VERSION:3.0', ...lines, 'END:VCARD'].join('\r\n');

test('vCard entries: every number of every card, as address books write them', () => {
  const cases = [
    ['three cards, one without a number', [card('FN:A', 'TEL:+1 1'), card('FN:B'), card('FN:C', 'TEL:+1 3')].join('\r\n'),
      [{ name: 'A', phone: '+1 1' }, { name: 'C', phone: '+1 3' }]],
    ['two numbers of one card', card('FN:A', 'TEL;TYPE=CELL:+1 1', 'TEL;TYPE=WORK:+1 2'),
      [{ name: 'A', phone: '+1 1' }, { name: 'A', phone: '+1 2' }]],
    ['grouped names and a folded line', card('FN:A', 'item1.TEL;type=pref:+44 20', ' 7946 0018', 'item1.X-ABLabel:mobile'),
      [{ name: 'A', phone: '+44 207946 0018' }]],
    ['lower case, text before the first card, no END', 'junk\nbegin:vcard\nfn:Lo\ntel;type=cell:+33 1\n',
      [{ name: 'Lo', phone: '+33 1' }]],
    ['escaped name, vCard 4 tel: link', card('FN:Doe\\, Jane', 'TEL;VALUE=uri:tel:+1-555-0100'),
      [{ name: 'Doe, Jane', phone: '+1-555-0100' }]],
    ['no FN: the structured name', card('N:Smith;Bob;;;', 'TEL:+1 9'), [{ name: 'Bob Smith', phone: '+1 9' }]],
    ['a card the parser refuses is read line by line and costs the others nothing',
      [card('FN:Bad', 'not a property', 'TEL:+1 0'), card('FN:Ok', 'TEL:+1 5')].join('\r\n'),
      [{ name: 'Bad', phone: '+1 0' }, { name: 'Ok', phone: '+1 5' }]],
    ['nothing', 'hello', []],
  ];
  for (const [what, text, expected] of cases) assert.deepEqual(vcardEntries(text, ICAL.parse), expected, what);
});

// Files as phones and address books of each vCard version write them.
const versioned = (version, ...lines) => ['BEGIN:VCARD', `VERSION:${version}`, ...lines, 'END:VCARD'].join('\r\n');
const V21 = [
  versioned('2.1', 'N:Doe;John', 'FN:John Doe', 'TEL;CELL:+1 555 0100', 'TEL;HOME;VOICE:+1 555 0101'),
  versioned('2.1', 'N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=C3=BCrgen', 'TEL;PREF;CELL:+49 30 1'),
  versioned('2.1', 'FN;ENCODING=QUOTED-PRINTABLE:Long=', '=20Name', 'item2.TEL;WORK;FAX:', ' +33 1 2'),
].join('\r\n');
const V30 = versioned('3.0', 'FN:Ann Lee', 'TEL;TYPE=CELL,VOICE:+44 7700 900', 'TEL;TYPE=HOME:+44 20 7');
const V40 = versioned('4.0', 'FN:Bo Li', 'TEL;VALUE=uri;TYPE="voice,cell";PREF=1:tel:+86-10-1', 'TEL;VALUE=uri:tel:+86-10-2;ext=9');
const V21_ENTRIES = [
  { name: 'John Doe', phone: '+1 555 0100' },
  { name: 'John Doe', phone: '+1 555 0101' },
  { name: 'Jürgen Müller', phone: '+49 30 1' },
  { name: 'Long Name', phone: '+33 1 2' },
];
const V30_ENTRIES = [{ name: 'Ann Lee', phone: '+44 7700 900' }, { name: 'Ann Lee', phone: '+44 20 7' }];
const V40_ENTRIES = [{ name: 'Bo Li', phone: '+86-10-1' }, { name: 'Bo Li', phone: '+86-10-2' }];

test('vCard entries of every version: 2.1, 3.0, 4.0 and a file that mixes them', () => {
  const cases = [
    ['2.1', V21, V21_ENTRIES],
    ['3.0', V30, V30_ENTRIES],
    ['4.0', V40, V40_ENTRIES],
    ['mixed', [V30, V21, V40].join('\r\n'), [...V30_ENTRIES, ...V21_ENTRIES, ...V40_ENTRIES]],
  ];
  for (const [what, text, expected] of cases) assert.deepEqual(vcardEntries(text, ICAL.parse), expected, what);
});

test('the floating window stays reachable on a smaller screen', () => {
  const win = { w: 1000, h: 700 };
  const cases = [
    [null, 500, { left: 24, top: 100 }],
    [null, 900, { left: 24, top: 16 }],
    [{ x: 1800, y: 1200, w: 1400, h: 1000 }, 0, { left: 800, top: 600, width: 984, height: 684 }],
    [{ x: -50, y: 3 }, 0, { left: 8, top: 8 }],
    [{ y: 40, w: 600 }, 0, { left: 8, top: 40, width: 600 }],
  ];
  for (const [rec, boxHeight, expected] of cases) assert.deepEqual(placement(rec, win, boxHeight), expected, JSON.stringify(rec));
});

test('the save indicator follows the Save button label', () => {
  const cases = [
    ['Publishing…', '', { state: 'saving', text: 'Saving…' }],
    ['saving', 'x', { state: 'saving', text: 'Saving…' }],
    ['Saved · 2/3 relays', 'Saving…', { state: 'saved', text: 'Saved · 2/3 relays' }],
    ['Save', 'Saving…', { state: 'failed', text: 'Save failed' }],
    ['Save', '', null],
    ['Other', 'Saving…', null],
  ];
  for (const [label, current, expected] of cases) assert.deepEqual(indicatorFor(label, current), expected, label);
});

test('the session agent line', () => {
  assert.equal(agentLine('Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML) Chrome/120'), 'Mozilla/5.0 AppleWebKit/537.36 (KHTML) Chrome/120');
  assert.equal(agentLine('(only)'), 'web');
  assert.equal(agentLine('x'.repeat(100)).length, 80);
});

// The user's own controls as phase machine inputs, as a table: mute, speaker, the camera turned off
// and flipped, the overlay minimised and shown again, the peer's video arriving. The machine is
// their one owner; the runtime only applies what it decides.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { B, activeOut, connectingOut, groupHost, hangupFrom, idle, play, ringingIn, runRow } from './fixtures.mjs';

const conf = (out) => out.state.conf;
const videoCall = () => activeOut({ media: 'video' });
const endGrace = { type: 'timer', name: 'end-grace' };

const rows = [
  // Mute.
  {
    name: 'mute on a call: the capture is told, the overlay redrawn, nothing sent',
    from: activeOut,
    input: { type: 'mute', muted: true },
    send: [],
    effects: ['mute', 'render'],
    has: [{ type: 'mute', muted: true }],
    check: (out) => assert.equal(conf(out).muted, true),
  },
  {
    name: 'unmute',
    from: () => play(activeOut(), [{ type: 'mute', muted: true }]),
    input: { type: 'mute', muted: false },
    has: [{ type: 'mute', muted: false }],
    check: (out) => assert.equal(conf(out).muted, false),
  },
  {
    name: 'mute while it still rings out holds for the capture to come',
    from: connectingOut,
    input: { type: 'mute', muted: 1 },
    has: [{ type: 'mute', muted: true }],
    check: (out) => assert.equal(conf(out).muted, true),
  },
  { name: 'mute with no call does nothing', from: idle, input: { type: 'mute', muted: true }, effects: [], check: (out) => assert.equal(conf(out).muted, false) },
  {
    name: 'a group hears of the mute with the next presence',
    from: () => play(groupHost(), [{ type: 'mute', muted: true }]),
    input: { type: 'timer', name: 'presence' },
    send: [
      ['B', { type: 'presence', callId: 'c1', media: 'audio', muted: true }],
      ['C', { type: 'presence', callId: 'c1', media: 'audio', muted: true }],
    ],
  },
  {
    name: 'the next call starts unmuted',
    from: () => play(activeOut(), [{ type: 'mute', muted: true }, hangupFrom(B, 'c1'), endGrace, { type: 'place', peer: B, label: 'B', media: 'audio' }]),
    input: { type: 'placed', callId: 'c5' },
    phase: 'ringing-out',
    check: (out) => assert.equal(conf(out).muted, false),
  },

  // Speaker.
  { name: 'speaker on', from: activeOut, input: { type: 'speaker', on: true }, send: [], effects: ['render'], check: (out) => assert.equal(conf(out).speaker, true) },
  {
    name: 'speaker off again',
    from: () => play(activeOut(), [{ type: 'speaker', on: true }]),
    input: { type: 'speaker', on: false },
    effects: ['render'],
    check: (out) => assert.equal(conf(out).speaker, false),
  },
  { name: 'speaker with no call does nothing', from: idle, input: { type: 'speaker', on: true }, effects: [], check: (out) => assert.equal(conf(out).speaker, false) },

  // The camera.
  {
    name: 'camera off on a video call with its capture: the video tracks stop sending',
    from: videoCall,
    input: { type: 'toggle-camera', capturing: true },
    send: [],
    effects: ['camera', 'render'],
    has: [{ type: 'camera', off: true }],
    check: (out) => assert.equal(conf(out).videoOff, true),
  },
  {
    name: 'camera on again',
    from: () => play(videoCall(), [{ type: 'toggle-camera', capturing: true }]),
    input: { type: 'toggle-camera', capturing: true },
    has: [{ type: 'camera', off: false }],
    check: (out) => assert.equal(conf(out).videoOff, false),
  },
  { name: 'camera off before there is a capture does nothing', from: videoCall, input: { type: 'toggle-camera', capturing: false }, effects: [], check: (out) => assert.equal(conf(out).videoOff, false) },
  { name: 'camera off in a group does nothing', from: groupHost, input: { type: 'toggle-camera', capturing: true }, effects: [], check: (out) => assert.equal(conf(out).videoOff, false) },
  {
    name: 'flip: the other camera is asked for, with the side to go back to',
    from: videoCall,
    input: { type: 'flip-camera', sending: true },
    effects: ['flip-camera', 'render'],
    has: [{ type: 'flip-camera', facingMode: 'environment', back: 'user', callId: 'c1' }],
    check: (out) => assert.equal(conf(out).facingMode, 'environment'),
  },
  { name: 'flip while no video goes to the peer does nothing', from: videoCall, input: { type: 'flip-camera', sending: false }, effects: [], check: (out) => assert.equal(conf(out).facingMode, 'user') },
  { name: 'flip in a group does nothing', from: groupHost, input: { type: 'flip-camera', sending: true }, effects: [] },
  {
    name: 'a flip that failed goes back to the camera it had',
    from: () => play(videoCall(), [{ type: 'flip-camera', sending: true }]),
    input: { type: 'flip-failed', back: 'user', callId: 'c1' },
    effects: ['render'],
    check: (out) => assert.equal(conf(out).facingMode, 'user'),
  },
  {
    name: "a failed flip of a call that has gone leaves the next call's camera alone",
    from: () => play(videoCall(), [{ type: 'flip-camera', sending: true }]),
    input: { type: 'flip-failed', back: 'user', callId: 'c0' },
    effects: [],
    check: (out) => assert.equal(conf(out).facingMode, 'environment'),
  },

  // Minimised.
  {
    name: 'minimise during a call: the pill instead of the overlay',
    from: activeOut,
    input: { type: 'minimize' },
    send: [],
    effects: ['render'],
    check: (out) => assert.equal(conf(out).minimized, true),
  },
  { name: 'minimise while it rings in', from: ringingIn, input: { type: 'minimize' }, effects: ['render'], check: (out) => assert.equal(conf(out).minimized, true) },
  { name: 'minimise twice draws once', from: () => play(activeOut(), [{ type: 'minimize' }]), input: { type: 'minimize' }, effects: [] },
  {
    name: 'minimise with no call does nothing, so the next call is not hidden',
    from: idle,
    input: { type: 'minimize' },
    effects: [],
    check: (out) => assert.equal(conf(out).minimized, false),
  },
  {
    name: 'restore: the overlay again',
    from: () => play(activeOut(), [{ type: 'minimize' }]),
    input: { type: 'restore' },
    effects: ['render'],
    check: (out) => assert.equal(conf(out).minimized, false),
  },
  { name: 'restore when shown does nothing', from: activeOut, input: { type: 'restore' }, effects: [] },
  {
    name: 'a minimised call that ends returns to idle shown, not minimised',
    from: () => play(activeOut(), [{ type: 'minimize' }, hangupFrom(B, 'c1')]),
    input: endGrace,
    phase: 'idle',
    check: (out) => assert.equal(conf(out).minimized, false),
  },

  // The peer's video.
  {
    name: "the peer's video arriving on a two-party call is shown",
    from: videoCall,
    input: { type: 'remote-video' },
    effects: ['render'],
    check: (out) => assert.equal(conf(out).remoteHasVideo, true),
  },
  { name: "the peer's video arriving again draws nothing", from: () => play(videoCall(), [{ type: 'remote-video' }]), input: { type: 'remote-video' }, effects: [] },
  { name: 'a group shows no video', from: groupHost, input: { type: 'remote-video' }, effects: [], check: (out) => assert.equal(conf(out).remoteHasVideo, false) },
];

for (const row of rows) test(row.name, () => runRow(row));

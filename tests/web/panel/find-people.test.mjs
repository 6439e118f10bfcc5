// The "Find people" dialog with NIP-05 identifiers served by a loopback host the test starts: the
// person is added under their identifier and their chat opens, or the dialog says why not.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { ports } from '../../support/config.mjs';
import { startNip05Host } from '../../support/nip05-host.mjs';
import { addContact, openPanel, row, skipSignUp, startPanelStack } from './support.mjs';

const domain = `127.0.0.1:${ports.nip05}`;
const closedDomain = `127.0.0.1:${ports.closed}`;

describe('find people by name@domain', () => {
  let env, host, me, peer;
  before(async () => {
    env = await startPanelStack();
    host = await startNip05Host();
    const other = await openPanel(env);
    peer = await skipSignUp(other);
    await other.context().close();
    me = await openPanel(env);
    await skipSignUp(me);
  });
  after(async () => {
    await host?.stop();
    await env?.stop();
  });

  const failures = [
    ['a name the host does not list', `nobody@${domain}`, () => ({ nobody: { body: { names: {} } } }),
      `nobody@${domain}: no such name at ${domain}`],
    ['a body that is not JSON', `junk@${domain}`, () => ({ junk: { body: '<html>' } }), `junk@${domain}: ${domain} gave a bad answer`],
    ['a host that does not answer in time', `slow@${domain}`,
      () => ({ slow: { delayMs: 8000, body: { names: { slow: peer.pkHex } } } }),
      `slow@${domain}: ${domain} did not answer in time`],
    ['a host that cannot be reached', `dan@${closedDomain}`, () => ({}), `dan@${closedDomain}: ${closedDomain} could not be reached`],
  ];
  for (const [what, typed, answers, text] of failures) {
    test(`the dialog says so: ${what}`, async () => {
      host.setAnswers(answers());
      await addContact(me, typed);
      await me.waitForFunction((t) => document.getElementById('addErr').textContent === t, text, { timeout: 10000 });
      assert.ok(await me.isVisible('#addModal'));
      assert.equal(await me.isDisabled('#addConfirm'), false);
      await me.click('#addCancel');
    });
  }

  test('a listed name is added under its identifier and its chat opens', async () => {
    host.setAnswers({ carol: { body: { names: { carol: peer.pkHex } } } });
    await addContact(me, `Carol@${domain}`);
    await me.waitForSelector('#threadHead:not([hidden])');
    assert.ok(!(await me.isVisible('#addModal')));
    assert.equal(await me.textContent('#threadName'), `carol@${domain}`);
    assert.equal(await row(me, peer.pkHex).count(), 1);
    assert.match(await row(me, peer.pkHex).textContent(), new RegExp(`carol@${domain.replace(/\./g, '\\.')}`));
  });
});

// Discord presence as the page drives it: window.App's two methods in Chromium, against a fake Discord
// socket in the host's XDG_RUNTIME_DIR.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, openPage } from '../support/browser.mjs';
import { startHeadless, tempDir } from '../support/processes.mjs';
import { startFakeDiscord } from '../support/fake-discord.mjs';

const appId = '1234567890123456789';
const song = [
  'Song',
  'Artist',
  200,
  50,
  'https://img.example/a.jpg',
  'Listen',
  'https://orvel.example/track/1',
];

// Calls window.App[method] in the page; resolves with { ok, value } or { ok: false, error }.
function callApp(page, method, args) {
  return page.evaluate(
    ([m, a]) =>
      window.App[m](...a).then(
        (value) => ({ ok: true, value }),
        (error) => ({ ok: false, error }),
      ),
    [method, args],
  );
}

const updateLines = (host) => host.process.output.stdout.match(/^length=\d+ elapsed=\d+$/gm) || [];

async function startPresenceHost() {
  const runtimeDir = tempDir('presence-runtime');
  const discord = await startFakeDiscord(runtimeDir);
  const host = await startHeadless({
    catalogueUrl: 'http://127.0.0.1:9',
    env: { XDG_RUNTIME_DIR: runtimeDir, ORVEL_DISCORD_APP_ID: appId },
  });
  return { runtimeDir, discord, host };
}

describe('window.App against a fake Discord', () => {
  let browser;
  let discord;
  let host;
  let page;
  before(async () => {
    ({ discord, host } = await startPresenceHost());
    browser = await launchBrowser();
    ({ page } = await openPage(browser, host.url));
  });
  after(async () => {
    await browser?.close();
    await host?.process.stop();
    await discord?.close();
  });

  test('an update handshakes, then publishes the activity', async () => {
    const before = discord.frames.length;
    const result = await callApp(page, 'UpdateDiscordPresence', song);
    assert.deepEqual(result, { ok: true, value: undefined });
    await discord.waitForFrames(before + 2);

    const [handshake, publish] = discord.frames.slice(before);
    assert.equal(handshake.opcode, 0);
    assert.equal(handshake.payload, `{"client_id":"${appId}","v":1}`);
    assert.equal(publish.opcode, 1);
    assert.equal(publish.connection, handshake.connection);
    const { cmd, nonce, args } = publish.json;
    assert.equal(cmd, 'SET_ACTIVITY');
    assert.match(nonce, /^\d{19}$/);
    assert.equal(args.pid, host.process.child.pid);
    const { timestamps, ...activity } = args.activity;
    assert.deepEqual(activity, {
      assets: { large_image: 'https://img.example/a.jpg' },
      buttons: [{ label: 'Listen', url: 'https://orvel.example/track/1' }],
      details: 'Song',
      instance: true,
      state: 'Artist',
      type: 2,
    });
    assert.equal(timestamps.end - timestamps.start, 200);
    // start is "now - 50 s" by the host's clock; allow for a slow machine, not for a wrong formula.
    assert.ok(
      Math.abs(timestamps.start - (Date.now() / 1000 - 50)) < 30,
      `start ${timestamps.start}`,
    );
    assert.deepEqual(
      Object.keys(args.activity),
      Object.keys(args.activity).sort(),
      'keys in ascending order',
    );
    assert.ok(updateLines(host).includes('length=200 elapsed=50'));
  });

  test('calls that do not fit are rejected and reach neither App nor Discord', async () => {
    const framesBefore = discord.frames.length;
    const linesBefore = updateLines(host).length;
    const misfits = [
      song.slice(0, 6),
      [...song, 'extra'],
      ['Song', 'Artist', 200.5, 50, '', '', ''],
      ['Song', 'Artist', '200', 50, '', '', ''],
      ['Song', 7, 200, 50, '', '', ''],
    ];
    for (const args of misfits) {
      const result = await callApp(page, 'UpdateDiscordPresence', args);
      assert.equal(result.ok, false, JSON.stringify(args));
      assert.equal(typeof result.error, 'string');
    }
    assert.equal((await callApp(page, 'ClearDiscordPresence', ['x'])).ok, false);

    // One good update afterwards: a single publish on the open connection is all that arrives.
    assert.equal((await callApp(page, 'UpdateDiscordPresence', song)).ok, true);
    await discord.waitForFrames(framesBefore + 1);
    assert.deepEqual(
      discord.frames.slice(framesBefore).map((f) => f.opcode),
      [1],
    );
    assert.equal(updateLines(host).length, linesBefore + 1);
  });

  test('a clear sends a null activity and closes the connection', async () => {
    const closedBefore = discord.closedConnections;
    assert.deepEqual(await callApp(page, 'ClearDiscordPresence', []), {
      ok: true,
      value: undefined,
    });
    await discord.waitForClosedConnections(closedBefore + 1);
    const cleared = discord.frames.at(-1);
    assert.equal(cleared.opcode, 1);
    assert.equal(cleared.json.args.activity, null);
    assert.equal(cleared.json.cmd, 'SET_ACTIVITY');
  });
});

test('stopping orvel-headless while connected clears the activity before it exits', async () => {
  const { discord, host } = await startPresenceHost();
  const browser = await launchBrowser();
  try {
    const { page } = await openPage(browser, host.url);
    assert.equal((await callApp(page, 'UpdateDiscordPresence', song)).ok, true);
    await discord.waitForFrames(2);
    const { code } = await host.process.stop('SIGTERM');
    assert.equal(code, 0);
    // The host waits for Discord's answer to its clear, so the frame is here by the time it has exited.
    assert.equal(discord.frames.length, 3);
    assert.equal(discord.frames[2].json.args.activity, null);
  } finally {
    await browser.close();
    await host.process.stop('SIGKILL');
    await discord.close();
  }
});

test('with Discord absent the page gets the host error text unchanged', async () => {
  const runtimeDir = tempDir('presence-absent');
  const host = await startHeadless({
    catalogueUrl: 'http://127.0.0.1:9',
    env: { XDG_RUNTIME_DIR: runtimeDir },
  });
  const browser = await launchBrowser();
  try {
    const { page } = await openPage(browser, host.url);
    const result = await callApp(page, 'UpdateDiscordPresence', song);
    assert.deepEqual(result, {
      ok: false,
      error: `failed to connect to Discord: Timed out waiting for pipe '${path.join(runtimeDir, 'discord-ipc-0')}' to come available`,
    });
    assert.ok(updateLines(host).includes('length=200 elapsed=50'));
    assert.deepEqual(await callApp(page, 'ClearDiscordPresence', []), {
      ok: true,
      value: undefined,
    });
  } finally {
    await browser.close();
    await host.process.stop();
  }
});

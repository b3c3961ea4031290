// The real desktop window under Xvfb, with a fake Discord socket: a track started from the search
// results shows as the Discord activity, updated while it plays; closing the window while it plays
// leaves the clear as the last frame, and the program ends with status 0.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { useCatalogue } from '../support/catalogue.mjs';
import {
  clickFirstResult,
  closeWindow,
  searchInWindow,
  startDesktop,
  useXvfb,
} from '../support/desktop.mjs';
import { startFakeDiscord } from '../support/fake-discord.mjs';
import { tempDir } from '../support/processes.mjs';

const display = useXvfb();
const catalogue = useCatalogue();

test('closing the window while a track plays leaves a clear as the last frame Discord gets', async () => {
  const runtimeDir = tempDir('desktop-presence-page-runtime');
  const discord = await startFakeDiscord(runtimeDir);
  const orvel = startDesktop(display(), {
    ORVEL_CATALOGUE_URL: catalogue().url,
    XDG_RUNTIME_DIR: runtimeDir,
  });
  try {
    await orvel.waitFor(/GET \/scripts\/app\.js 200/, 60000);
    const windowId = await searchInWindow(orvel, display(), 'kestrel');
    clickFirstResult(display(), windowId);
    const [, trackId] = await orvel.waitFor(/GET \/stream\?id=(\S+)&format=flac 200/, 30000);

    // A few updates of the playing track, the timer's among them.
    const published = () => discord.frames.filter((frame) => frame.json?.args?.activity);
    const deadline = Date.now() + 60000;
    while (published().length < 4 && Date.now() < deadline)
      await new Promise((resolve) => setTimeout(resolve, 100));
    assert.ok(published().length >= 4, JSON.stringify(discord.frames));
    const activity = published().at(-1).json.args.activity;
    assert.equal(activity.buttons[0].label, 'Play On Orvel');
    assert.match(activity.buttons[0].url, new RegExp(`#track/${trackId}$`));
    assert.equal(activity.state, 'Kestrel & Finch');

    assert.ok(closeWindow(display()));
    const { code, signal } = await orvel.exited;
    assert.deepEqual([code, signal], [0, null]);
    const last = discord.frames.at(-1);
    assert.equal(last.json.cmd, 'SET_ACTIVITY');
    assert.equal(last.json.args.activity, null);
  } finally {
    await orvel.stop('SIGKILL');
    await discord.close();
  }
});

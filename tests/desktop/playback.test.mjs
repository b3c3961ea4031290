// The real desktop window under Xvfb plays music: a search typed into the header
// field and a click on the first result start the track from its DASH manifest;
// it plays to its end, and the next track of the results starts by itself.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { useCatalogue } from '../support/catalogue.mjs';
import { clickFirstResult, closeWindow, searchInWindow, startDesktop, useXvfb } from '../support/desktop.mjs';

const display = useXvfb();
const catalogue = useCatalogue();

test('a clicked search result plays to its end and the next one follows', async () => {
  const orvel = startDesktop(display(), { ORVEL_CATALOGUE_URL: catalogue().url });
  try {
    await orvel.waitFor(/GET \/scripts\/app\.js 200/, 60000);
    const windowId = await searchInWindow(orvel, display(), 'kestrel');
    clickFirstResult(display(), windowId);
    const [, firstId] = await orvel.waitFor(/GET \/stream\?id=(\S+)&format=flac 200/, 30000);
    await orvel.waitFor(new RegExp(`GET /stream/\\S+/seg-\\S+ 200`), 30000);
    // No further input: only the end of the first track starts another one.
    const next = new RegExp(`GET /stream\\?id=(?!${firstId}&)(\\S+)&format=flac 200`);
    const [, secondId] = await orvel.waitFor(next, 60000);
    assert.notEqual(secondId, firstId);

    assert.ok(closeWindow(display()));
    const { code, signal } = await orvel.exited;
    assert.deepEqual([code, signal], [0, null]);
  } finally {
    await orvel.stop('SIGKILL');
  }
});

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { installGlobals } from '../test-support/page-env.mjs';

test('a failed download is named the way the user knows it', async () => {
  const { downloadFailureText } = await import('../public/scripts/host/download-notices.js');
  const cases = [
    // the file name the server gave wins
    [
      {
        name: 'Cut short.flac',
        address: 'http://127.0.0.1:1/api/download?id=cut&name=Other',
        reason: 'Connection lost',
      },
      'Failed to download "Cut short.flac": Connection lost',
    ],
    // no file name yet: the title the page put into its request
    [
      {
        name: '',
        address:
          'http://127.0.0.1:1/api/download?id=7&format=flac&name=Caf%C3%A9%20%26%20more&thumb=',
        reason: 'the server answered 500',
      },
      'Failed to download "Café & more": the server answered 500',
    ],
    // neither: the address's last part
    [
      {
        address: 'http://127.0.0.1:1/downloads/orvel%20setup.exe',
        reason: 'the server answered 404',
      },
      'Failed to download "orvel setup.exe": the server answered 404',
    ],
    // nothing usable at all still says something
    [{ address: 'http://[bad', reason: '' }, 'Failed to download "file": Download failed'],
    [{}, 'Failed to download "file": Download failed'],
  ];
  for (const [detail, expected] of cases)
    assert.equal(downloadFailureText(detail), expected, JSON.stringify(detail));
});

test("the window's download-failed event shows a toast with the reason, as text", async () => {
  const { window } = installGlobals(new JSDOM('<body></body>'));
  const errors = [];
  const consoleError = console.error;
  console.error = (text) => errors.push(text);
  try {
    const { DOWNLOAD_FAILED_EVENT, wireDownloadNotices } =
      await import('../public/scripts/host/download-notices.js');
    wireDownloadNotices(window);
    window.dispatchEvent(
      new window.CustomEvent(DOWNLOAD_FAILED_EVENT, {
        detail: {
          name: '<img src=x onerror=alert(1)>.flac',
          address: '/api/download?id=1',
          reason: 'disk full',
        },
      }),
    );
    const toast = window.document.getElementById('toast');
    assert.equal(
      toast.textContent,
      'Failed to download "<img src=x onerror=alert(1)>.flac": disk full',
    );
    assert.equal(toast.children.length, 0);
    assert.equal(toast.style.opacity, '1');
    assert.deepEqual(errors, [toast.textContent]);
  } finally {
    console.error = consoleError;
    delete globalThis.window;
    delete globalThis.document;
  }
});

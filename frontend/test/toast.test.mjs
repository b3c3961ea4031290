import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { installGlobals } from '../test-support/page-env.mjs';

test('flashToast shows plain text in a live region, replaces a message at once and hides 2 s after the last', async () => {
  mock.timers.enable({ apis: ['setTimeout'] });
  const { window } = installGlobals(new JSDOM('<body></body>'));
  try {
    const { flashToast } = await import('../public/scripts/ui/toast.js');
    flashToast('<b>first</b>', 'error');
    const toast = window.document.getElementById('toast');
    assert.equal(toast.textContent, '<b>first</b>');
    assert.equal(toast.children.length, 0);
    assert.equal(toast.style.opacity, '1');
    assert.equal(toast.style.zIndex, '9998');
    assert.equal(toast.style.pointerEvents, 'none');
    // A polite live region: screen readers say the whole message once it is shown.
    assert.deepEqual(
      ['role', 'aria-live', 'aria-atomic'].map((name) => toast.getAttribute(name)),
      ['status', 'polite', 'true'],
    );

    mock.timers.tick(1500);
    flashToast('second');
    assert.equal(window.document.querySelectorAll('#toast').length, 1);
    assert.equal(toast.textContent, 'second');
    mock.timers.tick(1999);
    assert.equal(toast.style.opacity, '1', 'the first message timer must not hide the second');
    mock.timers.tick(1);
    assert.equal(toast.style.opacity, '0');
  } finally {
    mock.timers.reset();
    delete globalThis.window;
    delete globalThis.document;
  }
});

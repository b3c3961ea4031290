// The smaller features of the page shell in jsdom: the changelog renderer and
// view, the donation goal, the like button and the deck's other actions, the
// rail collapse, the Downloads view's entries and the container hooks.
import { test, describe, beforeEach, after } from 'node:test';
import assert from 'node:assert/strict';
import { installPlayerPage, pendingFetch, settle } from '../test-support/player-env.mjs';

const { window, document, audio } = installPlayerPage();
const { state } = await import('../public/scripts/state.js');
const { renderChangelogMarkdown, ensureChangelogLoaded } =
  await import('../public/scripts/about/changelog.js');
const donation = await import('../public/scripts/about/donation.js');
const deck = await import('../public/scripts/player/deck-actions.js');
const rail = await import('../public/scripts/ui/rail.js');
const { fillAppDownloads } = await import('../public/scripts/about/downloads-view.js');
const container = await import('../public/scripts/host/app-container.js');

const $ = (id) => document.getElementById(id);
const toast = () => $('toast')?.textContent;
let net;

after(() => window.close());

beforeEach(() => {
  net = pendingFetch();
  globalThis.fetch = net.fetch;
});

describe('changelog markup', () => {
  const cases = [
    [
      'heading, list, paragraph',
      '# 1.2.0\r\n\n- First\n- Second\nThanks all',
      '<h1>1.2.0</h1><ul><li>First</li><li>Second</li></ul><p>Thanks all</p>',
    ],
    [
      'a paragraph right after the items closes the list first',
      '* a\n*b\nplain',
      '<ul><li>a</li><li>b</li></ul><p>plain</p>',
    ],
    [
      'heading levels are tested from three down',
      '### c\n## b\n# a\n#no',
      '<h3>c</h3><h2>b</h2><h1>a</h1><p>#no</p>',
    ],
    ['bold text opening a line becomes an item', '**New** look', '<ul><li>*New** look</li></ul>'],
    [
      'markup characters stay text',
      '- <img src=x onerror=alert(1)> & "q"',
      '<ul><li>&lt;img src=x onerror=alert(1)&gt; &amp; &quot;q&quot;</li></ul>',
    ],
    ['blank lines and an empty text give nothing', '\n  \n', ''],
  ];
  for (const [name, text, html] of cases)
    test(name, () => assert.equal(renderChangelogMarkdown(text), html));
});

test('the changelog view: loading text, failure text and a retry, then the text once and for good', async () => {
  const view = $('changelogContent');
  ensureChangelogLoaded();
  assert.equal(view.textContent, 'Loading changelog...');
  net.requests[0].answer(502, 'Bad gateway');
  await settle();
  assert.equal(view.textContent, 'Could not load changelog.');
  assert.equal(view.querySelector('p').className, 'changelog-error');
  assert.equal(state.changelogLoaded, false);

  ensureChangelogLoaded();
  assert.equal(net.requests.length, 2);
  net.requests[1].answer(200, '# 1.0\n- <b>bold</b>');
  await settle();
  assert.equal(view.innerHTML, '<h1>1.0</h1><ul><li>&lt;b&gt;bold&lt;/b&gt;</li></ul>');
  await ensureChangelogLoaded();
  assert.equal(net.requests.length, 2, 'a later visit asks nothing');
});

describe('donation goal', () => {
  const cases = [
    [12.5, '$12.50', '1.3%'],
    [2500, '$2,500.00', '100.0%'],
    [1234.5678, '$1,234.568', '100.0%'],
    [0.05, '$0.05', '0.0%'],
    [undefined, '$0.00', '0.0%'],
    ['12', '$12.00', '1.2%'],
    [-5, '$0.00', '0.0%'],
  ];
  for (const [raised, amount, percentage] of cases) {
    test(`currentRaised ${raised}`, () => {
      donation.updateDonationUI({ currentRaised: raised });
      assert.equal(document.querySelector('.current-amount').textContent, amount);
      assert.equal(document.querySelector('.goal-percentage').textContent, percentage);
      assert.equal(
        Number.parseFloat($('goal-progress').style.width),
        Number.parseFloat(percentage),
      );
      assert.equal(document.querySelector('.target-amount').textContent, '$1,000.00');
    });
  }

  test('a failed refresh keeps what is shown; of two overlapping refreshes the newer one shows', async () => {
    donation.updateDonationUI({ currentRaised: 7 });
    donation.refreshDonationUI();
    net.requests[0].fail();
    await settle();
    assert.equal(document.querySelector('.current-amount').textContent, '$7.00');
    donation.refreshDonationUI();
    donation.refreshDonationUI();
    net.requests[2].answer(200, '{"currentRaised":30}');
    await settle();
    net.requests[1].answer(200, '{"currentRaised":20}');
    await settle();
    assert.equal(document.querySelector('.current-amount').textContent, '$30.00');
  });

  test("the goal's own amount replaces the placeholder with the first answer, a failed one too", async () => {
    for (const answer of [
      (request) => request.fail(),
      (request) => request.answer(200, '{"currentRaised":3}'),
    ]) {
      document.querySelector('.target-amount').textContent = '$25.00';
      const before = net.requests.length;
      donation.refreshDonationUI();
      answer(net.requests[before]);
      await settle();
      assert.equal(document.querySelector('.target-amount').textContent, '$1,000.00');
    }
  });
});

describe('like button and deck actions', () => {
  deck.wireDeckActions();
  const likeState = () => [
    $('likeIcon').className,
    $('likeBtn').getAttribute('aria-pressed'),
    $('fpLikeBtn').classList.contains('active'),
    $('fpLikeIcon').style.backgroundColor,
  ];
  const song = {
    currentSongId: 't1',
    currentSongTitle: 'One',
    currentArtist: 'A, B',
    currentThumb: 'https://x/1.jpg',
  };

  beforeEach(() => {
    Object.assign(state, {
      currentUser: 'mira',
      likedSongsPlaylistId: null,
      likedSongIds: new Set(),
      ...song,
    });
  });

  test('the first like finds no "Liked Songs", creates it and adds the song', async () => {
    $('likeBtn').click();
    await settle();
    assert.equal(net.requests[0].address, '/playlists?username=mira');
    net.requests[0].answer(200, JSON.stringify({ playlists: [{ id: 4, name: 'liked songs' }] }));
    await settle();
    assert.equal(net.requests[1].address, '/playlists');
    net.requests[1].answer(201, '{"id":9}');
    await settle();
    assert.equal(net.requests[2].address, '/playlists/9/songs');
    net.requests[2].answer(200, '{}');
    await settle();
    assert.equal(state.likedSongsPlaylistId, 9);
    assert.deepEqual([...state.likedSongIds], ['t1']);
    assert.deepEqual(likeState(), ['icon-mask icon-heart-fill', 'true', true, 'var(--accent)']);
    assert.equal(toast(), 'Added to Liked Songs');
  });

  test('unlike removes the song; a refused change keeps the state and says so', async () => {
    Object.assign(state, { likedSongsPlaylistId: 9, likedSongIds: new Set(['t1']) });
    deck.showLikeState();
    $('fpLikeBtn').click();
    await settle();
    assert.equal(net.requests[0].address, '/playlists/9/songs/t1?username=mira');
    net.requests[0].answer(500, '');
    await settle();
    assert.equal(toast(), 'Failed to unlike song.');
    assert.equal(likeState()[1], 'true');
    $('likeBtn').click();
    await settle();
    net.requests[1].answer(200, '{}');
    await settle();
    assert.deepEqual(likeState(), [
      'icon-mask icon-heart',
      'false',
      false,
      'var(--text-secondary)',
    ]);
    assert.equal(toast(), 'Removed from Liked Songs');
  });

  test('the song sent carries its fields; no playlist reachable gives the toast', async () => {
    state.likedSongsPlaylistId = 9;
    $('likeBtn').click();
    await settle();
    assert.equal(net.requests[0].address, '/playlists/9/songs');
    net.requests[0].answer(403, '');
    await settle();
    assert.equal(toast(), 'Failed to like song.');
    state.likedSongsPlaylistId = null;
    $('likeBtn').click();
    await settle();
    net.requests[1].answer(401, '');
    await settle();
    assert.equal(toast(), 'Could not access Liked Songs playlist.');
  });

  test('a new song reads the liked ids again; signed out nothing is asked and nothing shows liked', async () => {
    Object.assign(state, { likedSongsPlaylistId: 9 });
    window.dispatchEvent(new window.Event('songchange'));
    await settle();
    assert.equal(net.requests[0].address, '/playlists/9?username=mira');
    net.requests[0].answer(200, JSON.stringify({ songs: [{ videoId: 't1' }, { videoId: 't2' }] }));
    await settle();
    assert.equal(likeState()[1], 'true');

    state.currentUser = null;
    window.dispatchEvent(new window.Event('songchange'));
    await settle();
    assert.deepEqual([net.requests.length, likeState()[1]], [1, 'false']);
  });

  test('add to playlist and download hand over the current song; nothing without one', async () => {
    const record = {
      videoId: 't1',
      title: 'One',
      thumb: 'https://x/1.jpg',
      artist: 'A, B',
      channel: 'A, B',
    };
    state.pickerSong = null;
    $('addToPlaylistBtn').click();
    await settle();
    assert.deepEqual(state.pickerSong, record, 'the playlist picker opens for the song');
    assert.equal(net.requests[0].address, '/playlists?username=mira');
    // The offline store cannot open its database here: the download fails and says so.
    $('fpDownloadBtn').click();
    await settle();
    assert.equal(toast(), 'Unable to queue this song for download.');
    state.currentUser = null;
    $('downloadBtn').click();
    await settle();
    assert.equal(toast(), 'Please log in first', 'the store got the song and refused it');
    state.currentUser = 'mira';
    state.pickerSong = null;
    document.getElementById('toast')?.remove();
    state.currentSongId = '';
    const asked = net.requests.length;
    for (const id of ['addToPlaylistBtn', 'downloadBtn', 'likeBtn', 'castBtn']) $(id).click();
    await settle();
    assert.deepEqual([state.pickerSong, net.requests.length, toast()], [null, asked, undefined]);
  });

  test('cast without any cast framework says it is not available', async () => {
    $('castBtn').click();
    await settle();
    assert.equal(toast(), 'Casting is not available or supported.');
  });
});

test('the rail collapses and expands, stores the choice, and starts collapsed without animating', () => {
  const railElement = $('iconRail');
  const column = document.querySelector('.app-container');
  const observer = new window.MutationObserver(() => {});
  globalThis.localStorage.setItem('orvel_rail_collapsed', '1');
  observer.observe(railElement, { attributes: true, attributeOldValue: true });
  rail.initRailCollapse();
  // Each record holds the value before its change: the class goes on while transitions are off.
  const before = observer
    .takeRecords()
    .map((record) => `${record.attributeName}: ${record.oldValue ?? ''}`);
  observer.disconnect();
  assert.ok(railElement.classList.contains('collapsed') && column.classList.contains('collapsed'));
  assert.deepEqual(
    [$('railToggle').title, $('railToggle').classList.contains('rotated')],
    ['Expand sidebar', true],
  );
  assert.deepEqual(before, ['style: ', 'class: icon-rail', 'style: transition: none;']);
  assert.equal(railElement.style.transition, '');
  $('railToggle').click();
  assert.deepEqual(
    [
      railElement.classList.contains('collapsed'),
      column.classList.contains('collapsed'),
      $('railToggle').title,
      globalThis.localStorage.getItem('orvel_rail_collapsed'),
    ],
    [false, false, 'Collapse sidebar', ''],
  );
  $('railToggle').click();
  assert.equal(globalThis.localStorage.getItem('orvel_rail_collapsed'), '1');
});

test('the Downloads view offers only the apps that have an address, and always the install notes', () => {
  const shown = () =>
    ['androidDownloadBtn', 'windowsDownloadBtn'].map((id) => [
      $(id).hidden,
      $(id).getAttribute('href'),
    ]);
  fillAppDownloads();
  assert.deepEqual(shown(), [
    [true, null],
    [true, null],
  ]);
  assert.equal($('installNotesLink').getAttribute('href'), 'https://orvel.app/install');
  fillAppDownloads({
    androidAppUrl: 'https://dl.example/orvel.apk',
    windowsInstallerUrl: '  ',
    installNotesUrl: 'https://x/notes',
  });
  assert.deepEqual(shown(), [
    [false, 'https://dl.example/orvel.apk'],
    [true, null],
  ]);
  assert.equal($('installNotesLink').getAttribute('href'), 'https://x/notes');
});

describe('container hooks', () => {
  const scope = {};
  container.publishContainerHooks(scope);

  test('commands drive the audio element; unknown ones are ignored; the library hook saves the song', () => {
    scope.median_audio_command('play');
    assert.equal(audio.paused, false);
    scope.gonative_audio_command('pause');
    assert.equal(audio.paused, true);
    scope.median_audio_command('rewind');
    assert.equal(audio.paused, true);
    Object.assign(state, { currentSongId: 's9', currentSongTitle: 'Nine', currentArtist: 'N' });
    document.cookie = 'orvel_current_song=; path=/; max-age=0';
    scope.median_library_ready();
    assert.match(decodeURIComponent(document.cookie), /orvel_current_song=\{"videoId":"s9"/);
    assert.equal(scope.getNativeAudioElement(), audio);
  });

  test('the player status reads the element and the song, with fallbacks', () => {
    Object.assign(state, {
      currentSongTitle: '',
      currentArtist: undefined,
      currentThumb: undefined,
    });
    audio.currentTime = 61.5;
    assert.deepEqual(scope.getPlayerStatus(), {
      currentTime: 61500,
      isPaused: true,
      title: 'Playing',
      artist: 'Orvel',
      album: 'Orvel',
      artwork: '',
      url: '',
    });
  });

  test('the update check asks nothing without an app-information plug-in, and offers a newer build with one', async () => {
    await container.checkForUpdate();
    assert.equal(net.requests.length, 0);
    globalThis.Capacitor = {
      Plugins: { App: { getInfo: async () => ({ build: '3', version: '1.2' }) } },
    };
    try {
      const checking = container.checkForUpdate();
      await settle();
      net.requests[0].answer(
        200,
        JSON.stringify({ versionCode: 4, versionName: '1.3', apkUrl: 'javascript:alert(1)' }),
      );
      await checking;
      assert.equal(
        $('updateModal').style.display,
        'none',
        'an address that is not a web address is not offered',
      );
      const again = container.checkForUpdate();
      await settle();
      net.requests[1].answer(
        200,
        JSON.stringify({ versionCode: 4, versionName: '1.3', apkUrl: '/orvel.apk' }),
      );
      await again;
      assert.equal($('updateModal').style.display, 'flex');
      assert.equal(
        $('updateModalText').textContent,
        'Version 1.3 is now available (you have 1.2). Tap below to download and install.',
      );
      $('updateModalClose').click();
      assert.equal($('updateModal').style.display, 'none');
    } finally {
      delete globalThis.Capacitor;
    }
  });
});

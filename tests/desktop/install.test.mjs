// Installing puts the programs, a valid desktop entry and AppStream metainfo named after the
// application id, the manual pages and the icon of every usual size in place, and the installed window
// carries the class the entry names and gives its media controls the entry's name, so the desktop ties
// them together. The Debian package holds the same tree, passes lintian and names its dependencies.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import {
  closeWindow,
  sessionBusOf,
  useXvfb,
  windowOnScreen,
  xdotool,
} from '../support/desktop.mjs';
import { buildDir, repoDir, startProcess, removeTempDir, tempDir } from '../support/processes.mjs';

const display = useXvfb();

function pngSize(file) {
  const bytes = fs.readFileSync(file);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

const appId = 'app.orvel.Orvel';
const programs = ['orvel', 'orvel-headless', 'orvel-catalogue'];

// Every file the desktop and its tools look for, under the prefix.
const expectedFiles = [
  ...programs.map((program) => `bin/${program}`),
  `share/applications/${appId}.desktop`,
  `share/metainfo/${appId}.metainfo.xml`,
  ...programs.map((program) => `share/man/man1/${program}.1.gz`),
  ...[16, 24, 32, 48, 64, 128, 256, 512].map(
    (size) => `share/icons/hicolor/${size}x${size}/apps/orvel.png`,
  ),
];

function runSync(command, args, options = {}) {
  return spawnSync(command, args, { encoding: 'utf8', ...options });
}

test('cmake --install lays out the programs, the desktop entry, the metainfo, the manual pages and the icons', async () => {
  const prefix = tempDir('install');
  try {
    const installed = spawnSync('cmake', ['--install', buildDir, '--prefix', prefix], {
      encoding: 'utf8',
    });
    assert.equal(installed.status, 0, installed.stderr);
    for (const program of programs) {
      fs.accessSync(path.join(prefix, 'bin', program), fs.constants.X_OK);
    }
    for (const file of expectedFiles) fs.accessSync(path.join(prefix, file));
    const entry = path.join(prefix, 'share', 'applications', `${appId}.desktop`);
    const validated = spawnSync('desktop-file-validate', [entry], { encoding: 'utf8' });
    assert.equal(validated.status, 0, validated.stdout + validated.stderr);
    const text = fs.readFileSync(entry, 'utf8');
    for (const line of [
      'Name=Orvel',
      'Exec=orvel',
      'Icon=orvel',
      'Categories=AudioVideo;Audio;Player;',
      'StartupWMClass=Orvel',
    ]) {
      assert.ok(text.split('\n').includes(line), `${line} in the entry`);
    }
    const metainfo = runSync('appstreamcli', [
      'validate',
      '--pedantic',
      '--no-net',
      '--explain',
      path.join(prefix, 'share', 'metainfo', `${appId}.metainfo.xml`),
    ]);
    assert.equal(metainfo.status, 0, metainfo.stdout + metainfo.stderr);
    assert.doesNotMatch(metainfo.stdout, /^[EW]:/m, metainfo.stdout);

    // Each manual page reads without a complaint from the formatter, and names every option and
    // environment variable its program knows.
    const pageMentions = {
      orvel: [
        '--help',
        '--version',
        'ORVEL_CATALOGUE_URL',
        'ORVEL_PORT',
        'ORVEL_DISCORD_APP_ID',
        'ORVEL_LOG_REQUESTS',
        'XDG_CONFIG_HOME',
      ],
      'orvel-headless': [
        '--help',
        '--version',
        'ORVEL_CATALOGUE_URL',
        'ORVEL_PORT',
        'ORVEL_DISCORD_APP_ID',
        'ORVEL_LOG_REQUESTS',
      ],
      'orvel-catalogue': [
        'serve',
        'import',
        'demo',
        'load',
        '--data',
        '--listen',
        '--image-base',
        '--allow-origins',
        '--watch',
        '--rescan',
        '--jobs',
        '--small',
        '--help',
        '--version',
        'ORVEL_IMAGE_BASE',
        'ORVEL_ALLOWED_ORIGINS',
      ],
    };
    for (const [program, mentions] of Object.entries(pageMentions)) {
      const page = runSync(
        'man',
        ['--warnings', '-l', path.join(prefix, 'share', 'man', 'man1', `${program}.1.gz`)],
        {
          env: { ...process.env, MANWIDTH: '100', MAN_KEEP_FORMATTING: '', LC_ALL: 'C.UTF-8' },
        },
      );
      assert.equal(page.status, 0, page.stderr);
      assert.equal(page.stderr, '', `${program}.1 formats without warnings`);
      // man's overstrike: a character, a backspace, the character again
      // eslint-disable-next-line no-control-regex
      const text = page.stdout.replace(/.\x08/g, '').replace(/\u2010/g, '-');
      for (const mention of mentions)
        assert.ok(text.includes(mention), `${program}.1 mentions ${mention}`);
    }
    for (const size of [16, 24, 32, 48, 64, 128, 256, 512]) {
      const icon = path.join(
        prefix,
        'share',
        'icons',
        'hicolor',
        `${size}x${size}`,
        'apps',
        'orvel.png',
      );
      assert.deepEqual(pngSize(icon), [size, size], icon);
    }

    // The installed program opens its window with the class the entry names.
    const home = tempDir('install-home');
    const orvel = startProcess(path.join(prefix, 'bin', 'orvel'), [], {
      env: {
        DISPLAY: display(),
        ORVEL_PORT: '0',
        ORVEL_LOG_REQUESTS: '1',
        ORVEL_CATALOGUE_URL: 'http://127.0.0.1:9',
        HOME: home,
        XDG_DATA_HOME: path.join(home, 'data'),
        XDG_CACHE_HOME: path.join(home, 'cache'),
        XDG_CONFIG_HOME: path.join(home, 'config'),
        DBUS_SESSION_BUS_ADDRESS: sessionBusOf(display()),
      },
    });
    try {
      await orvel.waitFor(/GET \/scripts\/app\.js 200/, 60000);
      await windowOnScreen(display());
      const byClass = xdotool(display(), 'search', '--onlyvisible', '--class', '^Orvel$');
      assert.ok(byClass.trim().length > 0, 'a visible window of class Orvel');
      const desktopEntry = runSync(
        'gdbus',
        [
          'call',
          '--session',
          '--dest',
          'org.mpris.MediaPlayer2.orvel',
          '--object-path',
          '/org/mpris/MediaPlayer2',
          '--method',
          'org.freedesktop.DBus.Properties.Get',
          'org.mpris.MediaPlayer2',
          'DesktopEntry',
        ],
        { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: sessionBusOf(display()) } },
      );
      assert.match(
        desktopEntry.stdout,
        new RegExp(`<'${appId.replace(/\./g, '\\.')}'>`),
        desktopEntry.stderr,
      );
      assert.ok(closeWindow(display()));
      assert.equal((await orvel.exited).code, 0);
    } finally {
      await orvel.stop('SIGKILL');
      await removeTempDir(home);
    }
  } finally {
    await removeTempDir(prefix);
  }
});

test('the Debian package passes lintian, names its dependencies and unpacks where the desktop looks', () => {
  const built = runSync('cmake', ['--build', buildDir, '--target', 'package'], { cwd: repoDir });
  assert.equal(built.status, 0, built.stdout + built.stderr);
  const version = fs
    .readFileSync(path.join(repoDir, 'CMakeLists.txt'), 'utf8')
    .match(/project\(orvel VERSION (\S+)/)[1];
  const arch = runSync('dpkg', ['--print-architecture']).stdout.trim();
  const deb = path.join(buildDir, `orvel_${version}_${arch}.deb`);
  fs.accessSync(deb);

  const lintian = runSync('lintian', ['--tag-display-limit', '0', deb]);
  assert.doesNotMatch(lintian.stdout, /^E: /m, lintian.stdout);
  assert.equal(lintian.status, 0, lintian.stdout + lintian.stderr);

  const field = (name) => runSync('dpkg-deb', ['--field', deb, name]).stdout.trim();
  assert.equal(field('Package'), 'orvel');
  assert.equal(field('Version'), version);
  const depends = field('Depends');
  // Computed from the programs' libraries, and the plug-ins and tools they load by name.
  for (const needed of [
    'libwebkit2gtk-4.1-0',
    'libgtk-3-0',
    'libsqlite3-0',
    'libtag1v5',
    'libsodium23',
    'gstreamer1.0-plugins-good',
    'gstreamer1.0-libav',
    'ffmpeg',
  ]) {
    assert.match(
      depends,
      new RegExp(`(^|, )${needed.replace(/\./g, '\\.')}( \\(|,|$)`),
      `Depends names ${needed}: ${depends}`,
    );
  }
  for (const font of ['fonts-noto-cjk', 'fonts-noto-color-emoji'])
    assert.ok(field('Recommends').split(', ').includes(font), `Recommends ${font}`);

  const root = tempDir('package-root');
  try {
    const unpacked = runSync('dpkg', ['-x', deb, root]);
    assert.equal(unpacked.status, 0, unpacked.stderr);
    for (const file of [
      ...expectedFiles,
      'share/doc/orvel/copyright',
      'share/doc/orvel/changelog.gz',
    ])
      fs.accessSync(path.join(root, 'usr', file));
    for (const program of programs)
      fs.accessSync(path.join(root, 'usr', 'bin', program), fs.constants.X_OK);
    const validated = runSync('desktop-file-validate', [
      path.join(root, 'usr', 'share', 'applications', `${appId}.desktop`),
    ]);
    assert.equal(validated.status, 0, validated.stdout + validated.stderr);
    // The packaged programs run from where they landed.
    const version_line = runSync(path.join(root, 'usr', 'bin', 'orvel-catalogue'), ['--version']);
    assert.equal(version_line.stdout, `orvel-catalogue ${version}\n`);
  } finally {
    removeTempDir(root);
  }
});

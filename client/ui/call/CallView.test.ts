// @vitest-environment happy-dom
import { enableAutoUnmount } from '@vue/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import type { CallSession, CallStatus, Participant, ReconnectReason } from '../../call';
import { FakeTrack } from '../../testing/call/fake-media';
import { button, hasButton, mountIn, rooms, session, settle, uiRig } from '../../testing/ui/uiRig';
import CallView from './CallView.vue';

enableAutoUnmount(afterEach);

/** A DOM media stream (a video element takes nothing else) holding fake tracks. */
function stream(...kinds: ('audio' | 'video')[]): MediaStream {
  const tracks = kinds.map((kind) => new FakeTrack(kind)) as unknown as MediaStreamTrack[];
  return Object.assign(new MediaStream(), {
    getTracks: () => tracks,
    getAudioTracks: () => tracks.filter((track) => track.kind === 'audio'),
    getVideoTracks: () => tracks.filter((track) => track.kind === 'video'),
  });
}
const person = (id: string, name: string, media: MediaStream | null = stream('audio', 'video')): Participant => ({
  id,
  name,
  stream: media,
  label: 'camera',
  camera: media,
  screen: null,
  cameraOff: false,
  micOff: false,
});

function inCall(status: CallStatus, participants: Participant[], owner = true, reason: ReconnectReason | null = null) {
  const rig = uiRig();
  rig.state.restoring = false;
  rig.state.session = session(owner, 'саша');
  rig.state.roomList = rooms(2);
  rig.state.selectedRoom = rig.state.roomList[0] ?? null;
  // The view reads only the session's id (the own entry of the list).
  rig.state.callSession = { id: 'me' } as unknown as CallSession;
  rig.state.callStatus = status;
  rig.state.callStatusReason = reason;
  rig.state.participants = participants;
  return { rig, wrapper: mountIn(rig, CallView) };
}

const me = person('me', 'саша');

describe('the call view', () => {
  it.each([
    [
      'joining, nobody listed yet',
      'reconnecting',
      [],
      'connecting',
      0,
      false,
      false,
      'СВЯЗЬ ВОССТАНАВЛИВАЕТСЯ',
      'Подключаемся…',
    ],
    [
      'reconnecting without a text',
      'reconnecting',
      [me],
      null,
      1,
      false,
      false,
      'СВЯЗЬ ВОССТАНАВЛИВАЕТСЯ',
      'Восстанавливаем связь…',
    ],
    ['connected, the list still empty', 'connected', [], null, 1, false, true, 'ВЫ В КОМНАТЕ', 'Вы в комнате'],
    ['connected and alone', 'connected', [me], null, 1, false, true, 'ВЫ В КОМНАТЕ', 'Вы в комнате'],
    [
      'connected with a friend',
      'connected',
      [me, person('a', 'аня')],
      null,
      2,
      true,
      false,
      'ВЫ В КОМНАТЕ',
      'Вы в комнате',
    ],
    [
      'reconnecting with a friend',
      'reconnecting',
      [me, person('a', 'аня')],
      'offline',
      2,
      true,
      false,
      'СВЯЗЬ ВОССТАНАВЛИВАЕТСЯ',
      'Интернет пропал. Восстанавливаем связь…',
    ],
  ] as const)('%s', (_name, status, list, text, count, many, invite, heading, line) => {
    const { wrapper } = inCall(status, [...list], true, text);
    expect(wrapper.get('.counter').text()).toBe(String(count));
    expect(wrapper.get('.grid').classes('many')).toBe(many);
    expect(wrapper.find('.invite-tile').exists()).toBe(invite);
    expect(wrapper.get('.small-heading').text()).toBe(heading);
    expect(wrapper.get('.small-heading .dot').classes('amber')).toBe(status === 'reconnecting');
    expect(wrapper.get('.status').text()).toBe(line);
    expect(wrapper.get('.title').text()).toBe('Комната 0');
  });

  it('gives five remote cards the tones 0, 1, 2, 3, 0 in list order, after the self card', () => {
    const names = ['а', 'б', 'в', 'г', 'д'];
    const { wrapper } = inCall('connected', [me, ...names.map((name, i) => person(`p${i}`, name))]);
    const cards = wrapper.findAll('.participant-card');
    expect(cards[0]?.classes('self')).toBe(true);
    expect(cards.slice(1).map((card) => card.attributes('data-tone'))).toEqual(['0', '1', '2', '3', '0']);
    expect(cards.slice(1).map((card) => card.get('.label').text())).toEqual(names);
  });

  // What a remote card shows: the picture only from a camera that sends and is not switched
  // off; the voice's view whenever the camera stream exists; the crossed microphone when the
  // person muted. `camera` stands for what the engine fills in.
  it.each([
    ['no media yet', { camera: null }, { view: false, picture: false, micOff: false, sharing: false }],
    [
      'no camera, only a microphone',
      { camera: stream('audio') },
      { view: true, picture: false, micOff: false, sharing: false },
    ],
    ['camera and microphone', {}, { view: true, picture: true, micOff: false, sharing: false }],
    [
      'the camera switched off (its track still there)',
      { cameraOff: true },
      { view: true, picture: false, micOff: false, sharing: false },
    ],
    ['the microphone muted', { micOff: true }, { view: true, picture: true, micOff: true, sharing: false }],
    [
      'a screen shared beside the camera',
      { screen: stream('video') },
      { view: true, picture: true, micOff: false, sharing: true },
    ],
    [
      'a screen shared, the engine naming only the shown stream',
      { stream: stream('video'), label: 'screenshare', camera: null },
      { view: false, picture: false, micOff: false, sharing: true },
    ],
  ] as [string, Partial<Participant>, { view: boolean; picture: boolean; micOff: boolean; sharing: boolean }][])(
    'a participant with %s',
    async (_name, overrides, seen) => {
      const anya = { ...person('a', 'аня'), ...overrides };
      if (!('stream' in overrides)) anya.stream = anya.screen ?? anya.camera;
      const { rig, wrapper } = inCall('connected', [me, anya]);
      await settle();
      const card = wrapper.findAll('.participant-card')[1];
      const video = card?.find('video');
      expect(video?.exists()).toBe(seen.view);
      if (seen.view) expect(video?.classes('hidden')).toBe(!seen.picture);
      expect(rig.context.side.videoViews.has('a')).toBe(seen.view);
      // The initial is under the picture, and is what shows without one.
      expect(card?.get('.avatar').text()).toBe('А');
      expect(card?.get('.label').text()).toBe('аня');
      expect(card?.find('.label [aria-label="Микрофон выключен"]').exists()).toBe(seen.micOff);
      expect(card?.find('.label [aria-label="Показывает экран"]').exists()).toBe(seen.sharing);
      expect(wrapper.findAll('.screen-card')).toHaveLength(seen.sharing ? 1 : 0);
    },
  );

  it('a shared screen is shown large with its owner named; their card keeps the camera view', async () => {
    const camera = stream('audio', 'video');
    const screen = stream('video');
    const sharing = { ...person('a', 'аня', camera), stream: screen, screen };
    const { rig, wrapper } = inCall('connected', [me, sharing, person('b', 'боря')]);
    await settle();
    const stage = wrapper.get('.stage');
    expect(stage.findAll('.screen-card')).toHaveLength(1);
    expect(stage.get('.label').text().replace(/\s+/g, ' ')).toBe('аня показывает экран');
    expect((stage.get('video').element as HTMLVideoElement).srcObject).toBe(screen);
    // Everyone's card stays, in a row under the screen; Аня's view holds her camera (her voice).
    expect(wrapper.get('.grid').classes('strip')).toBe(true);
    expect(wrapper.findAll('.grid .participant-card').map((card) => card.get('.label').text())).toEqual([
      'Вы',
      'аня',
      'боря',
    ]);
    const view = rig.context.side.videoViews.get('a');
    expect(view?.srcObject).toBe(camera);
    // The share ends: the screen goes, the grid is back, the same view still plays her camera.
    rig.state.participants = [me, person('a', 'аня', camera), person('b', 'боря')];
    await settle();
    expect(wrapper.find('.stage').exists()).toBe(false);
    expect(wrapper.get('.grid').classes('strip')).toBe(false);
    expect(rig.context.side.videoViews.get('a')).toBe(view);
    expect(view?.srcObject).toBe(camera);
  });

  it("keeps one view per participant and switches it when the participant's stream changes", async () => {
    const first = stream('audio', 'video');
    const { rig, wrapper } = inCall('connected', [me, person('a', 'аня', first)]);
    await settle();
    const view = rig.context.side.videoViews.get('a');
    expect(view?.srcObject).toBe(first);
    const second = stream('audio', 'video');
    rig.state.participants = [me, person('a', 'аня', second)];
    await settle();
    expect(rig.context.side.videoViews.get('a')).toBe(view);
    expect(view?.srcObject).toBe(second);
    rig.state.participants = [me];
    await settle();
    expect(rig.context.side.videoViews.has('a')).toBe(false);
    // The card that went lets go of her stream, whoever still holds its view.
    expect(view?.srcObject).toBeNull();
    expect(wrapper.find('.invite-tile').exists()).toBe(true);
  });

  // The browser may keep an element of a view that is gone (the "Выйти" button last pressed),
  // and with it the view's components: none of their videos may still hold a stream.
  it('a call view that goes leaves none of its videos holding a stream', async () => {
    const camera = stream('audio', 'video');
    const screen = stream('video');
    const sharing = { ...person('a', 'аня', camera), stream: screen, screen };
    const { rig, wrapper } = inCall('connected', [me, sharing, person('b', 'боря')]);
    rig.state.localStream = stream('audio', 'video');
    await settle();
    const videos = wrapper.findAll('video').map((video) => video.element as HTMLVideoElement);
    expect(videos).toHaveLength(4);
    expect(videos.every((video) => video.srcObject !== null)).toBe(true);
    wrapper.unmount();
    expect(videos.map((video) => video.srcObject)).toEqual([null, null, null, null]);
  });

  // The own card: the picture only from a camera that is on and sends; the crossed
  // microphone while it is off or the call runs without one.
  it.each([
    ['camera on, capturing', { camera: true, mic: true }, () => stream('audio', 'video'), false, false],
    ['camera switched off', { camera: false, mic: true }, () => stream('audio', 'video'), true, false],
    ['microphone switched off', { camera: true, mic: false }, () => stream('audio', 'video'), false, true],
    ['no capture at all', { camera: true, mic: true }, () => null, true, true],
    ['a call without a camera', { camera: true, mic: true }, () => stream('audio'), true, false],
    ['a call without a microphone', { camera: true, mic: true }, () => stream('video'), false, true],
  ])('%s: self video hidden %s, microphone crossed %s', async (_name, on, local, hidden, crossed) => {
    const { rig, wrapper } = inCall('connected', [me]);
    rig.state.cameraEnabled = on.camera;
    rig.state.micEnabled = on.mic;
    rig.state.localStream = local();
    await settle();
    const video = wrapper.get('.self video');
    expect(video.classes('hidden')).toBe(hidden);
    expect((video.element as HTMLVideoElement).muted).toBe(true);
    expect(wrapper.get('.self .avatar').text()).toBe('С');
    expect(wrapper.find('.self .label [aria-label="Микрофон выключен"]').exists()).toBe(crossed);
  });

  it('the self view follows the local stream (a device switch) and a remote view plays its sound', async () => {
    const { rig, wrapper } = inCall('connected', [me, person('a', 'аня')]);
    const first = stream('audio', 'video');
    rig.state.localStream = first;
    await settle();
    const self = wrapper.get('.self video').element as HTMLVideoElement;
    expect(self.srcObject).toBe(first);
    const switched = stream('audio', 'video');
    rig.state.localStream = switched;
    await settle();
    expect(wrapper.get('.self video').element).toBe(self);
    expect(self.srcObject).toBe(switched);
    const remote = wrapper.findAll('.participant-card')[1]?.get('video').element as HTMLVideoElement;
    expect(remote.muted).toBe(false);
  });

  it.each([
    [true, false],
    [false, false],
  ])('owner %s: the invite tile offers "Создать приглашение"', (owner) => {
    const { wrapper } = inCall('connected', [me], owner);
    expect(hasButton(wrapper, 'Создать приглашение')).toBe(owner);
  });
});

describe('the call controls', () => {
  it.each([
    [
      'everything on',
      { mic: true, camera: true, sharing: false },
      [
        ['Микрофон', 'Выключить микрофон', 'plain'],
        ['Камера', 'Выключить камеру', 'plain'],
        ['Показать экран', 'Показать экран', 'plain'],
        ['Чат', 'Открыть чат', 'plain'],
        ['Устройства', 'Выбрать устройства', 'plain'],
      ],
    ],
    [
      'microphone and camera off, sharing',
      { mic: false, camera: false, sharing: true },
      [
        ['Выключен', 'Включить микрофон', 'off'],
        ['Камера', 'Включить камеру', 'off'],
        ['Остановить показ', 'Остановить показ экрана', 'sharing'],
        ['Чат', 'Открыть чат', 'plain'],
        ['Устройства', 'Выбрать устройства', 'plain'],
      ],
    ],
  ])('%s', async (_name, { mic, camera, sharing }, faces) => {
    const { rig, wrapper } = inCall('reconnecting', [me]);
    rig.state.micEnabled = mic;
    rig.state.cameraEnabled = camera;
    rig.state.screenStream = sharing ? stream('video') : null;
    await settle();
    const tiles = wrapper.findAll('.control-tile');
    expect(tiles.map((tile) => [tile.text(), tile.attributes('title'), tile.classes()[1]])).toEqual(faces);
    // Nothing is disabled in a call, not even while joining or reconnecting.
    expect(wrapper.findAll('button').every((b) => b.attributes('disabled') === undefined)).toBe(true);
  });

  // A call that runs without a microphone (none, busy or refused at the join) offers to connect
  // it; a camera missing or switched off is turned on the same way; while the join still
  // captures, the tiles keep their usual faces.
  it.each([
    [
      'connected without a camera',
      'connected',
      false,
      () => stream('audio'),
      ['Выключить микрофон', 'Включить камеру'],
    ],
    ['connected with neither', 'connected', false, () => null, ['Подключить микрофон к звонку', 'Включить камеру']],
    [
      'connected with both',
      'connected',
      true,
      () => stream('audio', 'video'),
      ['Выключить микрофон', 'Выключить камеру'],
    ],
    [
      'still joining, nothing captured yet',
      'reconnecting',
      true,
      () => null,
      ['Выключить микрофон', 'Выключить камеру'],
    ],
  ] as [string, CallStatus, boolean, () => MediaStream | null, string[]][])(
    '%s: the tiles read %j',
    async (_name, status, camera, local, titles) => {
      const { rig, wrapper } = inCall(status, [me]);
      rig.state.cameraEnabled = camera;
      rig.state.localStream = local();
      await settle();
      const tiles = wrapper.findAll('.control-tile').slice(0, 2);
      expect(tiles.map((tile) => tile.attributes('title'))).toEqual(titles);
      expect(tiles.map((tile) => tile.classes('off'))).toEqual(titles.map((title) => !title.startsWith('Выключить')));
    },
  );

  it('the microphone tile switches the microphone; "Устройства" opens the dialog; "Выйти" ends the call', async () => {
    const { rig, wrapper } = inCall('connected', [me]);
    rig.state.callSession = null; // nothing to leave on the engine's side
    rig.state.localStream = stream('audio', 'video');
    await settle();
    await button(wrapper, 'Выключить микрофон').trigger('click');
    expect(rig.state.micEnabled).toBe(false);
    await button(wrapper, 'Выбрать устройства').trigger('click');
    expect(rig.state.devicesDialogOpen).toBe(true);
    await button(wrapper, 'Выйти').trigger('click');
    await settle();
    expect(rig.state.callStatus).toBe('ended');
    expect(rig.state.participants).toEqual([]);
  });
});

// Who is in which room's call, as the screens show it, and the arrival notification: when a
// friend enters a room's call while the user is in none, the host shows a system
// notification, and its click brings the window back on that room.

import type { HostClient } from '../../host/host';
import { PresenceFeed, type PresenceListener, type PresenceSource } from '../../service/presenceFeed';
import { readStoredSwitch, saveStoredSwitch } from '../../service/storedSwitch';
import type { Id, PresencePerson, PresenceRoom, Room } from '../../service/types';
import { PRESENCE_TEXTS } from '../texts';
import type { AppState } from './appState';

export const ARRIVAL_NOTIFICATIONS_STORAGE_KEY = 'tamsell.arrivalNotifications';

/** On unless the user switched it off; a missing or refusing storage counts as on. */
export function readArrivalNotifications(storage: Pick<Storage, 'getItem'> | null): boolean {
  return readStoredSwitch(storage, ARRIVAL_NOTIFICATIONS_STORAGE_KEY);
}

/** The device dialog's switch: kept for later runs where the storage allows. */
export function setArrivalNotifications(
  state: Pick<AppState, 'arrivalNotifications'>,
  storage: Pick<Storage, 'setItem'> | null,
  on: boolean,
): void {
  state.arrivalNotifications = on;
  saveStoredSwitch(storage, ARRIVAL_NOTIFICATIONS_STORAGE_KEY, on);
}

/** The call in this room, or null when nobody is in it. */
export function presenceIn(rooms: readonly PresenceRoom[], roomId: Id | undefined): PresenceRoom | null {
  return rooms.find((room) => room.roomId === roomId) ?? null;
}

/** The people of `next` who were not in `previous`, the user themself left out. */
export function arrivals(previous: PresenceRoom | null, next: PresenceRoom): PresencePerson[] {
  const before = new Set(previous?.people.map((person) => person.userId) ?? []);
  return next.people.filter((person) => !person.self && !before.has(person.userId));
}

export interface ArrivalCircumstances {
  /** False for the first snapshot after start: it tells who was there, not who came. */
  live: boolean;
  inCall: boolean;
  /** The device dialog's switch. */
  enabled: boolean;
}

/** Whether arrivals are worth a notification now; none while in a call or with the switch off. */
export function notifiesArrivals(circumstances: ArrivalCircumstances): boolean {
  return circumstances.live && circumstances.enabled && !circumstances.inCall;
}

/** What a notification's tag holds: the room, exactly as the service identified it. */
export function roomTag(roomId: Id): string {
  return JSON.stringify(roomId);
}

export interface ArrivalNotification {
  title: string;
  body: string;
  tag: string;
}

export function arrivalNotification(roomId: Id, room: Room | undefined, people: PresencePerson[]): ArrivalNotification {
  return {
    title: PRESENCE_TEXTS.arrivalTitle(
      people.map((person) => person.name),
      room?.name ?? null,
    ),
    body: PRESENCE_TEXTS.arrivalBody,
    tag: roomTag(roomId),
  };
}

/**
 * Keeps `presenceRooms` as the feed tells it and says which arrivals deserve a notification
 * (at most one per change of a room).
 */
export class PresenceBoard implements PresenceListener {
  private snapshots = 0;

  constructor(
    private readonly state: AppState,
    private readonly notify: (notification: ArrivalNotification) => void,
  ) {}

  snapshot(rooms: PresenceRoom[]): void {
    const live = this.snapshots > 0;
    this.snapshots += 1;
    const previous = this.state.presenceRooms;
    this.state.presenceRooms = rooms;
    for (const room of rooms) this.tell(presenceIn(previous, room.roomId), room, live);
  }

  room(room: PresenceRoom): void {
    const previous = presenceIn(this.state.presenceRooms, room.roomId);
    const others = this.state.presenceRooms.filter((kept) => kept.roomId !== room.roomId);
    this.state.presenceRooms = room.people.length > 0 ? [...others, room] : others;
    this.tell(previous, room, this.snapshots > 0);
  }

  /** Signed out (or a new sign-in): nothing is known, and the next snapshot is a first one. */
  reset(): void {
    this.snapshots = 0;
    this.state.presenceRooms = [];
  }

  private tell(previous: PresenceRoom | null, next: PresenceRoom, live: boolean): void {
    const circumstances = { live, inCall: this.state.inCall, enabled: this.state.arrivalNotifications };
    if (!notifiesArrivals(circumstances)) return;
    const arrived = arrivals(previous, next);
    if (arrived.length === 0) return;
    const room = this.state.roomList.find((listed) => listed.id === next.roomId);
    this.notify(arrivalNotification(next.roomId, room, arrived));
  }
}

/**
 * A click on an arrival notification (the host has shown the window already): the room it
 * named is selected, unless a call is up (the call keeps its room) or the room is gone.
 */
export function openNotifiedRoom(state: AppState, payload: unknown): void {
  const tag = typeof payload === 'object' && payload !== null ? (payload as { tag?: unknown }).tag : undefined;
  if (typeof tag !== 'string' || state.inCall) return;
  const room = state.roomList.find((listed) => roomTag(listed.id) === tag);
  if (room) state.selectedRoom = room;
}

/** Shows the notification; a host that cannot only costs the notification. */
export function showArrival(host: HostClient, notification: ArrivalNotification): void {
  host.showNotification(notification).catch((failure: unknown) => {
    console.warn('The arrival notification could not be shown:', failure);
  });
}

/**
 * Runs the presence feed while signed in: a new sign-in starts from a fresh snapshot (its
 * first one notifies nobody), the sign-out stops the feed and forgets what it told.
 */
export class PresenceWatch {
  private readonly board: PresenceBoard;
  private readonly feed: PresenceFeed;

  constructor(state: AppState, api: PresenceSource, host: HostClient) {
    this.board = new PresenceBoard(state, (notification) => showArrival(host, notification));
    this.feed = new PresenceFeed(api, this.board);
  }

  sessionChanged(signedIn: boolean): void {
    this.feed.stop();
    this.board.reset();
    if (signedIn) this.feed.start();
  }

  dispose(): void {
    this.sessionChanged(false);
  }
}

// Every failure of the conference client is one of these; the message is the protocol
// text that the call session may show as the reason of a failed join.
export class ConferenceError extends Error {
  constructor(message: string, options?: { cause?: unknown }) {
    super(message, options);
    this.name = 'ConferenceError';
  }
}

export function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

// Every failure of the service client is an ApiError whose message is already the text the
// user sees (the screens show error.message unchanged).

export const NETWORK_FAILURE_TEXT = 'Не удалось связаться с сервером. Проверьте интернет и повторите попытку.';
export const SIGN_IN_EXPIRED_TEXT = 'Срок входа закончился. Введите новое приглашение.';
export const HEALTH_FAILURE_TEXT = 'Сервер пока не отвечает.';

export function serverErrorText(status: number): string {
  return `Ошибка сервера (${status})`;
}

export class ApiError extends Error {
  /** The HTTP status of the answer, when there was one. */
  readonly status: number | null;

  constructor(message: string, status: number | null = null) {
    super(message);
    this.name = 'ApiError';
    this.status = status;
  }
}

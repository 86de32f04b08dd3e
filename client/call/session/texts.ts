// Status and failure texts of a call, shown to the user as they are.
export const CONNECTING_TEXT = 'Подключаемся…';
export const RESTORING_TEXT = 'Восстанавливаем связь…';
export const OFFLINE_TEXT = 'Интернет пропал. Восстанавливаем связь…';
export const JOIN_REFUSED_TEXT = 'Сервер отказал во входе';
export const JOIN_FAILED_TEXT = 'Не удалось войти в комнату';
export const NO_CONNECTION_TEXT = 'Нет соединения с комнатой';
export const STREAM_CLOSED_TEXT = 'Локальный поток уже закрыт.';

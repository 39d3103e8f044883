import { EmptyScreen } from '../../shell/EmptyScreen';

export function SecurityScreen() {
  return <EmptyScreen title="セキュリティ" />;
}

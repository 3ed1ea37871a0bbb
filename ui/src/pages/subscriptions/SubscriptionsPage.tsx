import { useState } from "react";
import { commandApi } from "../../api/commandApi";
import type { SubscriptionSummary } from "../../api/types";
import { Button } from "../../components/Button";
import { interfaceSettings } from "../../config";
import { Spinner } from "../../frame/Spinner";
import { useStore } from "../../store/AppStore";
import { translate } from "../../texts/translate";
import { AddSubscriptionModal } from "./AddSubscriptionModal";
import { formatUpdatedAt, isFeatured, serverCountText } from "./featured";

/** The subscriptions: one card each, the add dialog, and update and delete per card. */
export function SubscriptionsPage() {
  const { state, dispatch, toast } = useStore();
  void state.langTick;
  const [dialogOpen, setDialogOpen] = useState(false);
  const [updatingId, setUpdatingId] = useState<string | null>(null);
  const [deletingId, setDeletingId] = useState<string | null>(null);

  // Both lists are reloaded together, then applied servers first.
  const reloadLists = async () => {
    const [servers, subs] = await Promise.all([commandApi.getServers(), commandApi.getSubscriptions()]);
    dispatch({ type: "SET_SERVERS", servers });
    dispatch({ type: "SET_SUBSCRIPTIONS", subs });
  };

  const update = async (id: string) => {
    setUpdatingId(id);
    try {
      const servers = await commandApi.updateSubscription(id);
      await reloadLists();
      toast(`${translate("toast.subUpdated")}: ${serverCountText(servers.length)}`, "success");
    } catch (failure) {
      toast(String(failure), "error");
    } finally {
      setUpdatingId(null);
    }
  };

  const remove = async (id: string) => {
    setDeletingId(id);
    try {
      await commandApi.deleteSubscription(id);
      await reloadLists();
      toast(translate("toast.subDeleted"), "info");
    } catch (failure) {
      toast(String(failure), "error");
    } finally {
      setDeletingId(null);
    }
  };

  const closeDialog = () => setDialogOpen(false);

  return (
    <div className="sub-page">
      <div className="sub-header">
        <h2>{translate("subs.title")}</h2>
        <div className="sub-header-actions">
          <Button variant="primary" size="md" onClick={() => setDialogOpen(true)}>
            {translate("subs.add")}
          </Button>
        </div>
      </div>
      {state.subscriptions.length === 0 ? (
        <div className="empty-list">{translate("subs.empty")}</div>
      ) : (
        <div className="sub-list">
          {state.subscriptions.map((sub) => (
            <SubscriptionCard
              key={sub.id}
              sub={sub}
              updating={updatingId === sub.id}
              deleting={deletingId === sub.id}
              onUpdate={() => void update(sub.id)}
              onDelete={() => void remove(sub.id)}
            />
          ))}
        </div>
      )}
      <AddSubscriptionModal open={dialogOpen} onClose={closeDialog} />
    </div>
  );
}

interface CardProps {
  sub: SubscriptionSummary;
  updating: boolean;
  deleting: boolean;
  onUpdate: () => void;
  onDelete: () => void;
}

function SubscriptionCard({ sub, updating, deleting, onUpdate, onDelete }: CardProps) {
  const featured = isFeatured(sub.url, interfaceSettings.featuredSubscriptionHost);
  return (
    <div className={featured ? "sub-card sub-featured" : "sub-card"} data-id={sub.id}>
      <div className="sub-info">
        <div className="sub-name">
          {featured ? <span className="sub-featured-badge">{interfaceSettings.featuredSubscriptionBadge}</span> : null}
          {sub.name}
        </div>
        <div className="sub-url">{sub.url}</div>
        <div className="sub-meta">
          {`${serverCountText(sub.server_count)} | ${translate("subs.updated")}: ${formatUpdatedAt(sub.updated_at)}`}
        </div>
      </div>
      <div className="sub-actions">
        <Button variant="secondary" size="sm" disabled={updating} onClick={onUpdate}>
          {updating ? <Spinner size={14} /> : translate("subs.update")}
        </Button>
        <Button variant="danger" size="sm" disabled={deleting} onClick={onDelete}>
          {deleting ? <Spinner size={14} /> : translate("subs.delete")}
        </Button>
      </div>
    </div>
  );
}

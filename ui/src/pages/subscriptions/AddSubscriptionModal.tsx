import { useId, useState } from "react";
import { commandApi } from "../../api/commandApi";
import { Button } from "../../components/Button";
import { Modal } from "../../components/Modal";
import { Spinner } from "../../frame/Spinner";
import { useStore } from "../../store/AppStore";
import { translate } from "../../texts/translate";
import { serverCountText } from "./featured";

/**
 * The add dialog. It stays mounted, closed, for the whole visit, so abandoned text is still
 * there when it is opened again; only a successful add empties it.
 */
export function AddSubscriptionModal({ open, onClose }: { open: boolean; onClose: () => void }) {
  const { dispatch, toast } = useStore();
  const [url, setUrl] = useState("");
  const [name, setName] = useState("");
  const [busy, setBusy] = useState(false);
  const fieldId = useId();

  const add = async () => {
    const trimmedUrl = url.trim();
    if (trimmedUrl === "") return;
    setBusy(true);
    try {
      const trimmedName = name.trim();
      const added = await commandApi.addSubscription(trimmedUrl, trimmedName === "" ? null : trimmedName);
      dispatch({ type: "ADD_SERVERS", servers: added });
      dispatch({ type: "SET_SUBSCRIPTIONS", subs: await commandApi.getSubscriptions() });
      toast(`${translate("toast.subAdded")}: ${serverCountText(added.length)}`, "success");
      setUrl("");
      setName("");
      onClose();
    } catch (failure) {
      toast(String(failure), "error");
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal open={open} onClose={onClose} title={translate("subs.addTitle")}>
      <div className="form-group">
        <label className="form-label" htmlFor={`${fieldId}-url`}>
          {translate("subs.urlLabel")}
        </label>
        <input
          id={`${fieldId}-url`}
          className="form-input"
          type="text"
          value={url}
          placeholder={translate("subs.urlPlaceholder")}
          onChange={(event) => setUrl(event.target.value)}
        />
      </div>
      <div className="form-group">
        <label className="form-label" htmlFor={`${fieldId}-name`}>
          {translate("subs.nameLabel")}
        </label>
        <input
          id={`${fieldId}-name`}
          className="form-input"
          type="text"
          value={name}
          placeholder={translate("subs.namePlaceholder")}
          onChange={(event) => setName(event.target.value)}
        />
      </div>
      <div className="form-actions">
        <Button variant="primary" size="md" disabled={busy} onClick={() => void add()}>
          {busy ? <Spinner size={14} /> : translate("common.add")}
        </Button>
        <Button variant="ghost" size="md" onClick={onClose}>
          {translate("common.cancel")}
        </Button>
      </div>
    </Modal>
  );
}

#include "itlitem.h"

ITLItem::ITLItem(QObject* parent)
    : QObject(parent)
{
}

ITLItem::~ITLItem() = default;

void ITLItem::setName(const QString& name)
{
    if (name == m_name)
        return;
    m_name = name;
    emit nameChanged(m_name);
}

QString ITLItem::name() const
{
    return m_name;
}

bool ITLItem::isFile() const
{
    return m_isFile;
}

void ITLItem::setIsFile(bool isFile)
{
    if (isFile == m_isFile)
        return;
    m_isFile = isFile;
    emit isFileChanged(m_isFile);
}
